SELECT tarvix_drop_routine('UPDATE_POSITION_DESIGNER');
-- Sets the visibility and the number of a field (given by its display name)
-- in the user's position list, adding the field to the list when it is not
-- there yet. A display name that names no field changes nothing.
CREATE FUNCTION UPDATE_POSITION_DESIGNER(p_visible smallint, p_Number integer, p_id_user integer,
                                         p_Field_Name varchar) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_field varchar(250);
BEGIN
  SELECT trim(fn.Field) INTO v_field FROM Field_Name fn
   WHERE lower(rtrim(fn.Field_Name)) = lower(rtrim(p_Field_Name)) ORDER BY fn.id LIMIT 1;
  IF v_field IS NULL THEN
    RETURN;
  END IF;
  UPDATE POSITION_TABLE SET visible = p_visible, Number = p_Number
   WHERE id_user = p_id_user AND lower(trim(Field)) = lower(v_field);
  IF NOT FOUND THEN
    INSERT INTO POSITION_TABLE (Number, Field, visible, id_user) VALUES (p_Number, v_field, p_visible, p_id_user);
  END IF;
END
$$;
