#include "shell/TarvixApplication.h"

#include <QLabel>

int main(int argc, char** argv)
{
    TarvixApplication app(argc, argv, QStringLiteral("Tarvix Update"));
    QLabel label(QStringLiteral("Tarvix Update"));
    label.show();
    return app.exec();
}
