SELECT tarvix_drop_routine('SAVE_POSITION_COMPONENT');
-- Stores the place and look of one card element of a user (insert or update),
-- a label's text and the element's guide button; a guide field never loses
-- its button.
CREATE FUNCTION SAVE_POSITION_COMPONENT(p_ComponentName varchar, p_X integer, p_Y integer,
    p_ID_USER integer, p_Width integer, p_Height integer, p_shapeX2 integer, p_shapeY2 integer,
    p_AnchorsTop integer, p_AnchorsBottom integer, p_AnchorsLeft integer, p_AnchorsRight integer,
    p_SizeText integer, p_fsBold integer, p_fsItalic integer, p_fsUnderline integer,
    p_fsStrikeOut integer, p_Color integer, p_TabNumber integer, p_EditReadOnly integer,
    p_FontName varchar, p_LabelText varchar DEFAULT NULL, p_FontColor integer DEFAULT 0,
    p_RoundRect integer DEFAULT 0, p_AlignTop integer DEFAULT 0, p_AlignBottom integer DEFAULT 0,
    p_AlignLeft integer DEFAULT 0, p_AlignRight integer DEFAULT 0, p_ShowButton integer DEFAULT 0)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_id integer;
  v_component varchar(250);
BEGIN
  SELECT cd.id, cd.Component INTO v_id, v_component
    FROM contacts_design cd
   WHERE lower(trim(cd.Name) || trim(coalesce(cd.NumberName::text, ''))) = lower(trim(coalesce(p_ComponentName, '')))
   ORDER BY cd.id LIMIT 1;
  v_id := coalesce(v_id, 0);

  IF lower(trim(v_component)) = 'label' AND p_LabelText IS NOT NULL THEN
    UPDATE contacts_design SET Field = p_LabelText WHERE id = v_id;
  END IF;
  UPDATE contacts_design SET ShowButton = p_ShowButton WHERE id = v_id;

  UPDATE component_position
     SET X = p_X, Y = p_Y, Width = p_Width, Height = p_Height, shapeX2 = p_shapeX2,
         shapeY2 = p_shapeY2, AnchorsTop = p_AnchorsTop, AnchorsBottom = p_AnchorsBottom,
         AnchorsLeft = p_AnchorsLeft, AnchorsRight = p_AnchorsRight, SizeText = p_SizeText,
         fsBold = p_fsBold, fsItalic = p_fsItalic, fsUnderline = p_fsUnderline,
         fsStrikeOut = p_fsStrikeOut, Color = p_Color, TabNumber = p_TabNumber,
         EditReadOnly = p_EditReadOnly, FontName = p_FontName, FontColor = p_FontColor,
         RoundRect = p_RoundRect, AlignTop = p_AlignTop, AlignBottom = p_AlignBottom,
         AlignLeft = p_AlignLeft, AlignRight = p_AlignRight
   WHERE id_component = v_id AND id_user = p_ID_USER;
  IF NOT FOUND THEN
    INSERT INTO component_position (id_user, id_component, X, Y, Width, Height, shapeX2, shapeY2,
        AnchorsTop, AnchorsBottom, AnchorsLeft, AnchorsRight, SizeText, fsBold, fsItalic,
        fsUnderline, fsStrikeOut, Color, TabNumber, EditReadOnly, FontName, FontColor, RoundRect,
        AlignTop, AlignBottom, AlignLeft, AlignRight)
    VALUES (p_ID_USER, v_id, p_X, p_Y, p_Width, p_Height, p_shapeX2, p_shapeY2,
        p_AnchorsTop, p_AnchorsBottom, p_AnchorsLeft, p_AnchorsRight, p_SizeText, p_fsBold, p_fsItalic,
        p_fsUnderline, p_fsStrikeOut, p_Color, p_TabNumber, p_EditReadOnly, p_FontName, p_FontColor,
        p_RoundRect, p_AlignTop, p_AlignBottom, p_AlignLeft, p_AlignRight);
  END IF;

  UPDATE contacts_design cd SET ShowButton = 1
   WHERE cd.id_user = p_ID_USER AND coalesce(cd.ShowButton, 0) = 0
     AND EXISTS (SELECT 1 FROM Field_Name f
                  WHERE lower(trim(f.Field)) = lower(trim(cd.Field)) AND f.Guide = 1);
END
$$;
