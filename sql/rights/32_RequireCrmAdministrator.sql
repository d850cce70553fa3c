-- Refuses (SQLSTATE 42501) a caller that is not a CRM administrator
-- (CrmAdministrator); the procedures that change users, roles, rights, menu
-- rights or event scripts call it first.
CREATE OR REPLACE FUNCTION RequireCrmAdministrator() RETURNS void
LANGUAGE plpgsql STABLE SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT CrmAdministrator() THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'Недостаточно прав: это может сделать только администратор CRM.';
  END IF;
END
$$;
