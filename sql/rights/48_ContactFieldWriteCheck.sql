-- Refuses a card's save into a contact field that the rights or a colleague
-- have taken away, with a message the card shows as it stands (nothing is
-- written):
--   TXR01  the contact is not one the user sees (a folder closed to him, or
--          deleted meanwhile: he is not told which); an administrator's
--          save into a deleted contact gets ContactFieldWrite's TXC01
--   TXR02  the field is hidden from him (column rights)
--   TXR03  the field is read only for him (column rights)
--   TXR04  the field was dropped meanwhile (its element stays on his card)
-- p_id_user's card element p_ComponentName names the field; an element the
-- user does not have is left to the caller. Runs with the caller's rights:
-- the contact is looked for where his statements look (for an ordinary
-- login, the contacts view that holds the folder rights).
CREATE OR REPLACE FUNCTION ContactFieldWriteCheck(p_id_user integer, p_ComponentName varchar, p_id_contacts integer)
RETURNS void
LANGUAGE plpgsql STABLE SET search_path = tarvix_masked, public, pg_temp AS $$
DECLARE
  v_name text;
  v_field text;
  v_kind text;
  v_caption text;
BEGIN
  SELECT trim(cd.Field), lower(trim(cd.Field)), lower(trim(cd.Component)) INTO v_name, v_field, v_kind
    FROM contacts_design cd
   WHERE cd.id_user = p_id_user
     AND lower(trim(cd.Component) || coalesce(cd.NumberName::text, '')) = lower(trim(p_ComponentName))
   ORDER BY cd.id LIMIT 1;
  -- No element, the number, or an element that shows no field (a label's
  -- field holds its text).
  IF coalesce(v_field, '') IN ('', 'id_contacts') OR v_kind IN ('label', 'shape', 'sqllabel', 'sqlimage') THEN
    RETURN;
  END IF;
  SELECT trim(f.Field_Name) INTO v_caption FROM Field_Name f WHERE lower(trim(f.Field)) = v_field ORDER BY f.id LIMIT 1;
  v_caption := coalesce(nullif(v_caption, ''), v_name);
  IF NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'public.contacts'::regclass
                   AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RAISE EXCEPTION USING ERRCODE = 'TXR04',
      MESSAGE = format('Поле «%s» удалено администратором. Значение не сохранено.', v_caption);
  END IF;
  IF v_field = ANY (coalesce(tarvix_hidden_columns(), '{}'::text[])) THEN
    RAISE EXCEPTION USING ERRCODE = 'TXR02',
      MESSAGE = format('Поле «%s» скрыто от Вас правами на поля. Значение не сохранено.', v_caption);
  END IF;
  IF v_field = ANY (tarvix_readonly_columns()) THEN
    RAISE EXCEPTION USING ERRCODE = 'TXR03',
      MESSAGE = format('Поле «%s» доступно Вам только для чтения. Значение не сохранено.', v_caption);
  END IF;
  -- (An administrator sees every contact: one he does not find was deleted,
  -- which ContactFieldWrite says.)
  IF NOT CrmAdministrator() AND NOT EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = p_id_contacts) THEN
    RAISE EXCEPTION USING ERRCODE = 'TXR01',
      MESSAGE = format('Контакт № %s Вам недоступен: он в закрытой для Вас папке или удалён. Значение не сохранено.',
                       p_id_contacts);
  END IF;
END
$$;
