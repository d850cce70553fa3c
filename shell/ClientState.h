#pragma once

#include <QString>

// State of the client beside the session (shell/Session.h): one
// process-wide instance of each.
extern QString mainCaption;
extern QString titleField;
extern QString titleFieldName;
extern int timeReadOnly;
extern bool visibleRightPanel;
extern QString defaultMailClient;
extern bool askPasswordOnSwitch;
extern bool programClosing;
extern bool mailingStopRequest;
extern bool mailCheckFromLastDate;
extern bool treeDrivesGrid;
extern bool treeNodeDragging;
extern bool treeDragOff;
extern int cutCopyState;
extern bool noBigBranchWarning;
extern bool filmNoShow;

// The user's sending settings, loaded at start-up.
extern int smtpTimePost;
extern int smtpCheckInterval;
extern QString smtpPostMail, smtpIpDns, smtpServer, smtpNameMail, smtpPort, smtpUserName, smtpPassword;
extern int smtpSec;
extern bool smtpAuthent;
