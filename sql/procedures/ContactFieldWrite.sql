SELECT tarvix_drop_routine('ContactFieldWrite');
-- Writes a value into one Contacts column of one contact and returns the value
-- it replaced, as text (null for null). The contact's row is locked from the
-- reading of the old value on, so the caller's journal row and the write
-- belong to one transaction and saves of one field queue behind each other.
-- The value is stored whole or not at all:
--   * a contact that no longer exists (deleted by another user) or never did
--     raises SQLSTATE TXC01;
--   * a text longer than its varchar/char column raises SQLSTATE 22001 with a
--     message naming the field (its caption) and the limit;
--   * an empty text stores the type's empty value in a column that is no text
--     (0, or the empty date 1 January 1900); any other text the column's type
--     does not accept fails with the server's conversion error;
--   * with p_check, the value is written only where the stored one is still
--     p_expected (the column's text as the writer's window read it, null for
--     null) or already the new value, compared as the column stores it (the
--     repeat of a save stored just before its connection broke, a number
--     typed with fewer decimals): where a colleague has changed it since,
--     SQLSTATE TXC02 says who changed it, when, and to what
--     (FieldChangeConflict), and nothing is written. A value already stored
--     is returned as the one it replaced, so that no journal row names it
--     again.
-- A written value is announced on the channel tarvix_contact_changed (the
-- contact's number), which open cards listen to.
CREATE FUNCTION ContactFieldWrite(p_field varchar, p_Value text, p_id_contacts integer,
                                  p_expected text DEFAULT NULL, p_check boolean DEFAULT false)
RETURNS text
LANGUAGE plpgsql AS $$
DECLARE
  v_col text := lower(trim(p_field));
  v_type text;
  v_typid oid;
  v_mod integer;
  v_old text;
  v_rows integer;
  v_new text := p_Value;
  v_caption text;
  v_stored_new text;
BEGIN
  SELECT format_type(a.atttypid, a.atttypmod), a.atttypid, a.atttypmod INTO v_type, v_typid, v_mod
    FROM pg_attribute a
   WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_col AND a.attnum > 0 AND NOT a.attisdropped;
  IF v_type IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'undefined_column',
      MESSAGE = format('Поле "%s" не найдено в таблице контактов. Изменения не внесены.', trim(p_field));
  END IF;
  EXECUTE format('SELECT %I::text FROM Contacts WHERE id_contacts = $1 FOR UPDATE', v_col)
     INTO v_old USING p_id_contacts;
  GET DIAGNOSTICS v_rows = ROW_COUNT;
  IF v_rows = 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'TXC01',
      MESSAGE = format('Контакт № %s удалён другим пользователем или не существует. Изменения не внесены.',
                       p_id_contacts);
  END IF;
  IF trim(coalesce(v_new, '')) = '' AND v_type NOT LIKE 'character%' AND v_type <> 'text' THEN
    v_new := CASE WHEN v_type LIKE 'timestamp%' THEN '1900-01-01' ELSE '0' END;
  END IF;
  IF p_check AND v_old IS DISTINCT FROM p_expected AND v_old IS DISTINCT FROM p_Value THEN
    -- The new value as the column would store it; one the type does not
    -- take is compared as it is (and refused by the write below).
    BEGIN
      EXECUTE format('SELECT CAST($1 AS %s)::text', v_type) INTO v_stored_new USING v_new;
    EXCEPTION WHEN data_exception THEN
      v_stored_new := NULL;
    END;
    IF v_stored_new IS NOT NULL AND v_old = v_stored_new THEN
      v_old := p_Value;
    ELSE
      PERFORM FieldChangeConflict(v_col, p_id_contacts, CASE
        WHEN v_old IS NULL OR v_type NOT LIKE 'timestamp%' THEN v_old
        WHEN extract(year FROM v_old::timestamp) < 1901 THEN to_char(v_old::timestamp, 'HH24:MI')
        WHEN v_old::timestamp = date_trunc('day', v_old::timestamp) THEN to_char(v_old::timestamp, 'DD.MM.YYYY')
        ELSE to_char(v_old::timestamp, 'DD.MM.YYYY HH24:MI') END);
    END IF;
  END IF;
  IF v_typid IN ('varchar'::regtype, 'bpchar'::regtype) AND v_mod > 4
     AND char_length(coalesce(p_Value, '')) > v_mod - 4 THEN
    SELECT trim(f.Field_Name) INTO v_caption FROM Field_Name f
     WHERE lower(trim(f.Field)) = v_col ORDER BY f.id LIMIT 1;
    RAISE EXCEPTION USING ERRCODE = 'string_data_right_truncation', COLUMN = v_col,
      MESSAGE = format('Значение поля "%s" длиннее допустимых %s символов (введено %s). Изменения не внесены.',
                       coalesce(nullif(v_caption, ''), trim(p_field)), v_mod - 4, char_length(p_Value));
  END IF;
  EXECUTE format('UPDATE Contacts SET %I = CAST($1 AS %s) WHERE id_contacts = $2', v_col, v_type)
    USING v_new, p_id_contacts;
  -- Open cards of colleagues hear of the change when it is committed.
  PERFORM pg_notify('tarvix_contact_changed', p_id_contacts::text);
  RETURN v_old;
END
$$;
