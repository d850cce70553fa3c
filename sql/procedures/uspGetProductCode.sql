-- The stored form of a password. Passwords are kept as a keyed SHA-256 digest
-- (hex) of the password in its one form, which every writer and every check
-- of a password shares because they all come through here: blanks (space and
-- control characters) cut from both ends, and a text beginning with "191" with
-- "t" put in front (the form the client has always sent; applying it twice
-- changes nothing). The empty password is kept as the empty text. Any length
-- is taken whole. The key is the secret "password_key" of tSecret, which only
-- the owner role reads: the function runs with the owner's rights, and the
-- user role may not run it (it hands out no digest to ordinary logins).
SELECT tarvix_drop_routine('uspGetProductCode');
CREATE FUNCTION uspGetProductCode(p_product varchar, INOUT p_productName varchar DEFAULT NULL)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  k text := (SELECT s.value FROM tSecret s WHERE s.name = 'password_key');
  plain text := regexp_replace(coalesce(p_product, ''), '^[\x01-\x20]+|[\x01-\x20]+$', '', 'g');
BEGIN
  IF coalesce(k, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '55000', MESSAGE = 'The password key of the database is missing (tSecret).';
  END IF;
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
