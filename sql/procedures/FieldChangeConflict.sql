SELECT tarvix_drop_routine('FieldChangeConflict');
-- Refuses a save that would overwrite a colleague's newer value of a contact's
-- field: raises SQLSTATE TXC02 with a message that names the field (its
-- caption), the value stored now and, from the change journal, who wrote it
-- and when. The DETAIL holds the stored value alone (empty for null) for the
-- window that offers the user the choice between both values.
CREATE FUNCTION FieldChangeConflict(p_field text, p_id_contacts integer, p_stored text)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_caption text;
  v_who text;
  v_when timestamp;
BEGIN
  SELECT trim(f.Field_Name) INTO v_caption FROM Field_Name f
   WHERE lower(trim(f.Field)) = lower(p_field) ORDER BY f.id LIMIT 1;
  SELECT trim(u.name), s.date INTO v_who, v_when
    FROM Shadowing_Contacts s LEFT JOIN tUser u ON u.id_user = s."user"
   WHERE s.id_contacts = p_id_contacts AND lower(trim(s.Field)) = lower(p_field)
   ORDER BY s.date DESC NULLS LAST LIMIT 1;
  RAISE EXCEPTION USING ERRCODE = 'TXC02', COLUMN = lower(p_field),
    DETAIL = coalesce(p_stored, ''),
    MESSAGE = format('Пока вы редактировали, значение поля «%s» изменил%s: «%s».',
                     coalesce(nullif(v_caption, ''), p_field),
                     CASE WHEN v_when IS NULL THEN ' другой пользователь'
                          ELSE format(' пользователь «%s» %s', coalesce(nullif(v_who, ''), '?'),
                                      to_char(v_when, 'DD.MM.YYYY HH24:MI')) END,
                     coalesce(p_stored, ''));
END
$$;
