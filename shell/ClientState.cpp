#include "shell/ClientState.h"

QString MainCaption = QStringLiteral("Tarvix CRM");
QString TitleField;
QString TitleFieldName;
int TimeReadOnly = 0;
bool VisibleRightPanel = false;
QString DefaultMailClient;
bool AskPasswordOnSwitch = true;
bool ProgramClosing = false;
bool MailingStopRequest = false;
bool MailCheckFromLastDate = false;
bool TreeDrivesGrid = false;
bool TreeNodeDragging = false;
bool TreeDragOff = false;
int CutCopyState = 1;
bool NoBigBranchWarning = false;
bool FilmNoShow = false;

int SmtpTimePost = 0;
int SmtpCheckInterval = 0;
QString SmtpPostMail, SmtpIpDns, SmtpServer, SmtpNameMail, SmtpPort, SmtpUserName, SmtpPassword;
int SmtpSec = 0;
bool SmtpAuthent = false;
