#pragma once

#include <QString>

// State of the client beside the session (shell/Session.h): one
// process-wide instance of each.
extern QString MainCaption;
extern QString TitleField;
extern QString TitleFieldName;
extern int TimeReadOnly;
extern bool VisibleRightPanel;
extern QString DefaultMailClient;
extern bool AskPasswordOnSwitch;
extern bool ProgramClosing;
extern bool MailingStopRequest;
extern bool MailCheckFromLastDate;
extern bool TreeDrivesGrid;
extern bool TreeNodeDragging;
extern bool TreeDragOff;
extern int CutCopyState;
extern bool NoBigBranchWarning;
extern bool FilmNoShow;

// The user's sending settings, loaded at start-up.
extern int SmtpTimePost;
extern int SmtpCheckInterval;
extern QString SmtpPostMail, SmtpIpDns, SmtpServer, SmtpNameMail, SmtpPort, SmtpUserName, SmtpPassword;
extern int SmtpSec;
extern bool SmtpAuthent;
