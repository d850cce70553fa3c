-- The CRM user on whose behalf a routine writes: the CRM user this connection
-- logged in as, whatever user the caller names (p_id_user is kept by the
-- routines' callers). A connection that has not logged in as a CRM user acts
-- for the user it names only when it may administer the CRM anyway (a login
-- of the owner role: upgrades, restores, the administrator's tools); any
-- other is refused (SQLSTATE 42501).
CREATE OR REPLACE FUNCTION ActingCrmUser(p_id_user integer) RETURNS integer
LANGUAGE plpgsql STABLE SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer := CurrentCrmUser();
BEGIN
  IF v_user IS NOT NULL THEN
    RETURN v_user;
  END IF;
  IF CrmAdministrator() THEN
    RETURN p_id_user;
  END IF;
  RAISE EXCEPTION USING ERRCODE = '42501',
    MESSAGE = 'Недостаточно прав: это делает только вошедший пользователь CRM.';
END
$$;
