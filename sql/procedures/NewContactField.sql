SELECT tarvix_drop_routine('NewContactField');
-- A new contact field made by an administrator: the caption test, the
-- column count and the new column under one lock (the one every new contact
-- column takes), so two administrators never pass the column limit together
-- nor make two fields of one caption. p_Advanced names the special guide the
-- field stands for ('MultiGuideSheduler', 'tUser') or is empty. Refusals:
-- SQLSTATE 23505 (the caption is taken, trailing blanks and letter case
-- aside) and 54011 (Contacts has p_MaxColumns columns or more; the DETAIL is
-- the count). A lock held by others longer than a few seconds gives 55P03.
-- RealName: the new column. Like INSERT_COLUMN_MOVE it is open to every
-- user whose menu offers the field and guide windows.
CREATE FUNCTION NewContactField(p_Component varchar, p_FieldName varchar, p_TypeNewField varchar,
                                p_Guide smallint, p_id_user integer, p_Advanced varchar DEFAULT '',
                                p_MaxColumns integer DEFAULT 200)
RETURNS TABLE (RealName varchar)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
  v_columns integer;
  v_col varchar;
BEGIN
  PERFORM RequireCrmRight('menu:72', 'menu:153');
  BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
    LOCK TABLE Contacts IN ACCESS EXCLUSIVE MODE;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = '55P03',
      MESSAGE = 'С контактами сейчас работают другие пользователи. Повторите попытку позже.';
  END;
  IF EXISTS (SELECT 1 FROM Field_Name f WHERE lower(rtrim(f.Field_Name)) = lower(rtrim(p_FieldName))) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'Поле с таким наименованием уже существует.';
  END IF;
  SELECT count(*) INTO v_columns FROM pg_attribute a
   WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0 AND NOT a.attisdropped;
  IF v_columns >= p_MaxColumns THEN
    RAISE EXCEPTION USING ERRCODE = '54011', DETAIL = v_columns::text,
      MESSAGE = 'Число полей в контактах не может превышать 200. Удалите ненужные поля и попробуйте снова.';
  END IF;
  SELECT m.RealName INTO v_col FROM INSERT_COLUMN_MOVE(p_Component, p_FieldName, p_TypeNewField, p_Guide, p_id_user) m;
  IF coalesce(p_Advanced, '') <> '' THEN
    UPDATE Field_Name f SET AdvancedNameGuide = p_Advanced WHERE f.Field = v_col;
  END IF;
  RETURN QUERY SELECT v_col;
END
$$;
