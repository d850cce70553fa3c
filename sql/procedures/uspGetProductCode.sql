-- The stored form of a password. Passwords are kept as a keyed SHA-256 digest
-- (hex) of the password in its one form, which every writer and every check
-- of a password shares because they all come through here: blanks (space and
-- control characters) cut from both ends, and a text beginning with "191" with
-- "t" put in front (the form the client has always sent; applying it twice
-- changes nothing). The empty password is kept as the empty text. Any length
-- is taken whole. The key may be set per server as tarvix.password_key; every
-- company database must use the same key, since they are copies of one another.
SELECT tarvix_drop_routine('uspGetProductCode');
CREATE FUNCTION uspGetProductCode(p_product varchar, INOUT p_productName varchar DEFAULT NULL)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  k text := coalesce(nullif(current_setting('tarvix.password_key', true), ''),
                     'DEZAverud' || 'TarvixCRMpasswordKey-3.9.3.0-2026-ru');
  plain text := regexp_replace(coalesce(p_product, ''), '^[\x01-\x20]+|[\x01-\x20]+$', '', 'g');
BEGIN
  IF left(plain, 3) = '191' THEN
    plain := 't' || plain;
  END IF;
  IF plain = '' THEN
    p_productName := '';
  ELSE
    p_productName := encode(sha256(convert_to(k || plain, 'UTF8')), 'hex');
  END IF;
END
$$;
