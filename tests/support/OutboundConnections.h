#pragma once

#include <QStringList>

// Every attempt of this test program to reach another computer: a connection
// or a datagram to an address that is not the computer's own (loopback), a
// name looked up through the resolver, or an outside address handed to the
// desktop's browser. The program's own definitions of the C library's
// connect(), sendto(), sendmsg() and getaddrinfo() stand in for the library's
// in every part of the process (Qt, libcurl, libpq): an attempt is noted and
// refused there, so that nothing leaves the computer during the test.
// Link OutboundConnections.cpp only into the test programs that check this.
namespace outbound {

// "connect ADDRESS:PORT", "datagram ADDRESS:PORT", "lookup NAME",
// "browser https://...", in the order they came.
QStringList attempts();
void clear();

// While an object of this class lives, outside addresses that the program
// hands to the desktop (http, https, ftp) are noted instead of opened.
class BrowserWatch {
public:
    BrowserWatch();
    ~BrowserWatch();
    BrowserWatch(const BrowserWatch&) = delete;
    BrowserWatch& operator=(const BrowserWatch&) = delete;
};

} // namespace outbound
