-- Refuses (SQLSTATE 42501) a caller whose CRM user holds none of the rights
-- named (CrmRightHeld); the routines with the owner's rights that serve a
-- command of the client call it first with the rights that show the command.
CREATE OR REPLACE FUNCTION RequireCrmRight(VARIADIC p_rights text[]) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM unnest(p_rights) r WHERE CrmRightHeld(r)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'Недостаточно прав: у пользователя нет права на это действие.';
  END IF;
END
$$;
