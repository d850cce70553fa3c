SELECT tarvix_drop_routine('spPWD2');
CREATE FUNCTION spPWD2(p_Password varchar, INOUT p_OutPassword varchar DEFAULT NULL)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  p_OutPassword := (SELECT u.p_productName FROM uspGetProductCode(p_Password) u);
END
$$;
