SELECT tarvix_drop_routine('spCheckUser');
CREATE FUNCTION spCheckUser(p_id_user integer, p_Password varchar, INOUT p_Res smallint DEFAULT 0)
LANGUAGE plpgsql STABLE AS $$
DECLARE stored text; found_user boolean;
BEGIN
  SELECT true, coalesce(password, '') INTO found_user, stored FROM tUser WHERE id_user = p_id_user;
  IF found_user AND stored = (SELECT u.p_productName FROM uspGetProductCode(p_Password) u) THEN
    p_Res := 1;
  ELSE
    p_Res := 0;
  END IF;
END
$$;
