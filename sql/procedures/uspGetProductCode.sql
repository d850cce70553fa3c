-- The stored form of a password. Passwords are kept as a keyed SHA-256 digest
-- (hex) of the password without trailing blanks; the empty password is kept as
-- the empty text. The key may be set per server as tarvix.password_key; every
-- company database must use the same key, since they are copies of one another.
SELECT tarvix_drop_routine('uspGetProductCode');
CREATE FUNCTION uspGetProductCode(p_product varchar, INOUT p_productName varchar DEFAULT NULL)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  k text := coalesce(nullif(current_setting('tarvix.password_key', true), ''),
                     'DEZAverud' || 'TarvixCRMpasswordKey-3.9.3.0-2026-ru');
  plain text := rtrim(coalesce(p_product, ''), ' ');
BEGIN
  IF plain = '' THEN
    p_productName := '';
  ELSE
    p_productName := encode(sha256(convert_to(k || plain, 'UTF8')), 'hex');
  END IF;
END
$$;
