-- The rows every program writes in the template database, where no CRM user
-- signs in: an ordinary login writes them only through these routines, which
-- write just what the program needs (99_template_rows.sql takes the direct
-- writes away). The version of the last upgrade is written by the
-- administrators' logins only.

-- The version check ran: when (the server's day, give or take one, so that
-- no login can put the next check off), and the version the page published
-- when it is newer than the program's (NULL: kept).
CREATE OR REPLACE FUNCTION tarvix_version_checked(p_checked timestamp, p_version varchar DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF p_version IS NOT NULL THEN
    PERFORM RequireNoControlCharacters(p_version, 'Номер версии');
    IF length(p_version) > 250 THEN
      RAISE EXCEPTION USING ERRCODE = '22001', MESSAGE = 'Номер версии длиннее 250 знаков.';
    END IF;
  END IF;
  UPDATE tVersionNumber
     SET LastDate = least(greatest(coalesce(p_checked, localtimestamp), localtimestamp - interval '1 day'),
                          localtimestamp + interval '1 day'),
         Version = coalesce(p_version, Version)
   WHERE id = 1;
END
$$;

-- How often the program looks for a newer version: never, or every day,
-- week or month (one of them).
CREATE OR REPLACE FUNCTION tarvix_version_schedule(p_every_day integer, p_every_week integer, p_every_month integer,
                                                   p_check integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF coalesce(p_every_day, 0) + coalesce(p_every_week, 0) + coalesce(p_every_month, 0) > 1
     OR p_every_day NOT IN (0, 1) OR p_every_week NOT IN (0, 1) OR p_every_month NOT IN (0, 1) OR p_check NOT IN (0, 1) THEN
    RAISE EXCEPTION USING ERRCODE = '22023',
      MESSAGE = 'Проверка обновлений: выберите одно из «каждый день», «каждую неделю», «каждый месяц» или «никогда».';
  END IF;
  UPDATE tVersionNumber
     SET EveryDay = coalesce(p_every_day, 0), EveryWeek = coalesce(p_every_week, 0),
         EveryMonth = coalesce(p_every_month, 0), CheckNewVersion = coalesce(p_check, 0)
   WHERE id = 1;
END
$$;

-- The reminder settings left for a user are his own rows of the company
-- database (96_per_user.sql): the template knows no CRM user, so a routine
-- there that hands them over by name would hand them to any login.
DROP FUNCTION IF EXISTS tarvix_take_task_settings(varchar);
