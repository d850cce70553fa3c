SELECT tarvix_drop_routine('SELECT_USER_MAIL_SETTINGS');
-- The mail-client flags of every user not deleted, for the administration
-- of the mail client (the flags of his first POP3 and SMTP rows, 0 when he
-- has none). Other users' mail accounts are an administrator's to read.
CREATE FUNCTION SELECT_USER_MAIL_SETTINGS()
RETURNS TABLE (id_user integer, UserName varchar, bitUser integer, bitUserSmtp integer, bitAlarm integer,
               bitOnlyUserCard integer, bitNoSort integer, bitShowOnlyHint integer)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  RETURN QUERY
  SELECT u.id_user, u.name::varchar,
         coalesce(p.UsePop3, 0)::integer, coalesce(s.UseSmtp, 0)::integer, coalesce(p.Alarm, 0)::integer,
         coalesce(p.OnlyCurrentUser, 0)::integer, coalesce(p.WithAll, 0)::integer, coalesce(p.ShowOnlyHint, 0)::integer
    FROM tUser u
    LEFT JOIN LATERAL (SELECT * FROM CONSTANTS_POP3 x WHERE x.id_user = u.id_user ORDER BY x.id LIMIT 1) p ON true
    LEFT JOIN LATERAL (SELECT * FROM CONSTANTS_SMTP x WHERE x.id_user = u.id_user ORDER BY x.id LIMIT 1) s ON true
   WHERE coalesce(u."delete", 0) = 0
   ORDER BY u.id_user;
END
$$;
