/*
 * Defines the client's process-wide variables with the values they hold until other code assigns
 * them.
 */
#include "shell/ClientState.h"

QString mainCaption = QStringLiteral("Tarvix CRM");
QString titleField;
QString titleFieldName;
int timeReadOnly = 0;
// The login replaces this with the stored Visible_RightPanel setting, after writing false there if
// none exists.
bool visibleRightPanel = false;
QString defaultMailClient;
bool askPasswordOnSwitch = true;
bool programClosing = false;
bool mailingStopRequest = false;
bool mailCheckFromLastDate = false;
bool treeDrivesGrid = false;
bool treeNodeDragging = false;
bool treeDragOff = false;
int cutCopyState = 1;
bool noBigBranchWarning = false;
bool filmNoShow = false;

int smtpTimePost = 0;
int smtpCheckInterval = 0;
QString smtpPostMail, smtpIpDns, smtpServer, smtpNameMail, smtpPort, smtpUserName, smtpPassword;
int smtpSec = 0;
bool smtpAuthent = false;
