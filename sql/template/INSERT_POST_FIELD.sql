SELECT tarvix_drop_routine('INSERT_POST_FIELD');
-- Makes a contact column the e-mail field: afterwards POST_FIELD holds that
-- one field as its only row.
CREATE FUNCTION INSERT_POST_FIELD(p_POST varchar) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM POST_FIELD;
  INSERT INTO POST_FIELD (Field) VALUES (p_POST);
END
$$;
