-- The administration of mail accounts copied the administrator's mailbox
-- login and password into every colleague's rows. A colleague's row that
-- holds the same login, server and password as a row of a CRM administrator
-- (a member of role 1) loses the login and password; his own accounts, and
-- the administrator's, stay.
-- step E653
UPDATE CONSTANTS_POP3 c SET UserName = NULL, Password = NULL
 WHERE coalesce(c.Password, '') <> ''
   AND NOT EXISTS (SELECT 1 FROM tUserRole r WHERE r.id_user = c.id_user AND r.id_role = 1)
   AND EXISTS (SELECT 1 FROM CONSTANTS_POP3 a JOIN tUserRole r ON r.id_user = a.id_user AND r.id_role = 1
                WHERE a.id_user <> c.id_user AND a.Password = c.Password
                  AND lower(coalesce(a.UserName, '')) = lower(coalesce(c.UserName, ''))
                  AND lower(coalesce(a.Host, '')) = lower(coalesce(c.Host, '')));

-- step E654
UPDATE CONSTANTS_SMTP c SET UserName = NULL, Password = NULL
 WHERE coalesce(c.Password, '') <> ''
   AND NOT EXISTS (SELECT 1 FROM tUserRole r WHERE r.id_user = c.id_user AND r.id_role = 1)
   AND EXISTS (SELECT 1 FROM CONSTANTS_SMTP a JOIN tUserRole r ON r.id_user = a.id_user AND r.id_role = 1
                WHERE a.id_user <> c.id_user AND a.Password = c.Password
                  AND lower(coalesce(a.UserName, '')) = lower(coalesce(c.UserName, ''))
                  AND lower(coalesce(a.Host, '')) = lower(coalesce(c.Host, '')));
