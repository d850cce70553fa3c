-- A starter card for the first administrator (user 1) of a new company
-- database: name, phone, e-mail, address and a note, each a caption on the
-- left and its edit field on the right, and the five fields as columns of the
-- contacts grid. Made as a user would make them: the field elements and
-- captions through INSERT_NEW_ELEMENT (which adds the Contacts columns and
-- their Field_Name rows), the places through SAVE_POSITION_COMPONENT, the
-- grid columns through UPDATE_COLUMN_PROPERTY; the elements are then stored
-- as a saved design (ItIsNewElement 0), so leaving the designer without
-- saving keeps them. Does nothing when user 1 is missing or already has a card.
DO $$
DECLARE
  -- caption, column type, edit width, grid column width
  v_fields CONSTANT text[] := ARRAY[
    ARRAY['Имя',        'varchar(250)', '300', '200'],
    ARRAY['Телефон',    'varchar(250)', '180', '130'],
    ARRAY['E-mail',     'varchar(250)', '240', '180'],
    ARRAY['Адрес',      'varchar(250)', '360', '250'],
    ARRAY['Примечание', 'text',         '360', '250']];
  c_left CONSTANT integer := 16;       -- the captions' left edge
  c_edit CONSTANT integer := 120;      -- the edit fields' left edge
  c_top CONSTANT integer := 16;
  c_step CONSTANT integer := 30;
  c_height CONSTANT integer := 21;
  c_edit_color CONSTANT integer := 8454143;     -- the edit fields' usual background
  c_no_color CONSTANT integer := 536870911;     -- none: the caption shows the card behind it
  v_y integer;
  v_id integer;
  v_name text;
  v_field text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM tUser WHERE id_user = 1)
     OR EXISTS (SELECT 1 FROM contacts_design WHERE id_user = 1) THEN
    RETURN;
  END IF;
  FOR i IN 1 .. array_length(v_fields, 1) LOOP
    v_y := c_top + (i - 1) * c_step;

    v_id := INSERT_NEW_ELEMENT('Label', v_fields[i][1], '', c_left, v_y, 1, 0);
    SELECT cd.Name || cd.NumberName INTO v_name FROM contacts_design cd WHERE cd.id = v_id;
    -- The caption's text stands level with the text of its edit field.
    PERFORM SAVE_POSITION_COMPONENT(v_name, c_left, v_y + 3, 1, c_edit - c_left - 8, c_height - 3, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, c_no_color, 0, 0, '', v_fields[i][1], 0);

    v_id := INSERT_NEW_ELEMENT('Edit', v_fields[i][1], v_fields[i][2], c_edit, v_y, 1, 0);
    SELECT cd.Name || cd.NumberName, cd.Field INTO v_name, v_field FROM contacts_design cd WHERE cd.id = v_id;
    PERFORM SAVE_POSITION_COMPONENT(v_name, c_edit, v_y, 1, v_fields[i][3]::integer, c_height, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, c_edit_color, i, 0, '', NULL, 0);
    PERFORM UPDATE_COLUMN_PROPERTY(v_fields[i][4]::integer, i, 1::smallint, 1, v_field, '');
  END LOOP;
  UPDATE contacts_design SET ItIsNewElement = 0 WHERE id_user = 1;
END
$$;
