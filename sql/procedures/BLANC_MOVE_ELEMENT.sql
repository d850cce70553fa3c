SELECT tarvix_drop_routine('BLANC_MOVE_ELEMENT');
-- Copies one card element to another user under a new number of its kind
-- (one above every number of the kind, taken under the lock that every
-- element-number allocation shares), with its link-grid guide bindings and
-- its place and look when it has them.
--
-- An SQL label's statement runs in the client of the user whose design holds
-- it, with his rights. It goes with the copy only when its writer may write
-- it into the target design himself: the label is the target user's own, or
-- it comes from the design of a CRM administrator (whose design only
-- administrators write). A label from a colleague's design reaches another
-- user without its statement, so that nobody's text runs with another's
-- rights. True when the element's statement was left out so.
CREATE FUNCTION BLANC_MOVE_ELEMENT(p_id integer, p_id_user integer) RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
  src contacts_design%ROWTYPE;
  v_number integer;
  v_new integer;
  v_statement boolean;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
  SELECT * INTO src FROM contacts_design cd WHERE cd.id = p_id;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  v_statement := lower(btrim(coalesce(src.Component, ''))) <> 'sqllabel'
                 OR btrim(coalesce(src.SqlLabel, '')) = ''
                 OR src.id_user IS NOT DISTINCT FROM p_id_user
                 OR EXISTS (SELECT 1 FROM tUserRole r JOIN tUser u ON u.id_user = r.id_user
                             WHERE r.id_user = src.id_user AND r.id_role = 1 AND coalesce(u."delete", 0) = 0);
  SELECT coalesce(max(cd.NumberName), 0) + 1 INTO v_number FROM contacts_design cd
   WHERE lower(btrim(cd.Component)) = lower(btrim(src.Component));
  INSERT INTO LinkGridGuide (ComponentName, FieldGuide, LinkGridColumn)
  SELECT btrim(src.Component) || v_number, l.FieldGuide, l.LinkGridColumn FROM LinkGridGuide l
   WHERE lower(btrim(l.ComponentName)) = lower(btrim(src.Component) || coalesce(src.NumberName::text, ''))
   ORDER BY l.id;
  INSERT INTO contacts_design (Component, Name, NumberName, Field, X, Y, id_user, ColumnWidth, ColumnIndex,
                               ColumnVisible, ShowButton, LinkGridLevel, LinkGridParent, SqlLabel, PositionInInspector,
                               LinkGridName2, LinkGridName3, LinkGridName4, LinkGridName5, LinkGridName6,
                               LinkGridName7, LinkGridName8)
  VALUES (src.Component, src.Name, v_number, src.Field, src.X, src.Y, p_id_user, src.ColumnWidth, src.ColumnIndex,
          src.ColumnVisible, src.ShowButton, src.LinkGridLevel, src.LinkGridParent,
          CASE WHEN v_statement THEN src.SqlLabel END,
          src.PositionInInspector, coalesce(src.LinkGridName2, ''), coalesce(src.LinkGridName3, ''),
          coalesce(src.LinkGridName4, ''), coalesce(src.LinkGridName5, ''), coalesce(src.LinkGridName6, ''),
          coalesce(src.LinkGridName7, ''), coalesce(src.LinkGridName8, ''))
  RETURNING id INTO v_new;
  INSERT INTO component_position (id_user, id_component, X, Y, Width, Height, shapeX2, shapeY2, AnchorsTop,
                                  AnchorsBottom, AnchorsLeft, AnchorsRight, SizeText, fsBold, fsItalic, fsUnderline,
                                  fsStrikeOut, Color, FontName, EditReadOnly, TabNumber, FontColor, RoundRect,
                                  AlignTop, AlignBottom, AlignLeft, AlignRight)
  SELECT p_id_user, v_new, cp.X, cp.Y, cp.Width, cp.Height, cp.shapeX2, cp.shapeY2, cp.AnchorsTop,
         cp.AnchorsBottom, cp.AnchorsLeft, cp.AnchorsRight, cp.SizeText, cp.fsBold, cp.fsItalic, cp.fsUnderline,
         cp.fsStrikeOut, cp.Color, cp.FontName, cp.EditReadOnly, cp.TabNumber, cp.FontColor, cp.RoundRect,
         cp.AlignTop, cp.AlignBottom, cp.AlignLeft, cp.AlignRight
    FROM component_position cp
   WHERE cp.id_component = p_id
   ORDER BY coalesce(cp.id_user = src.id_user, false) DESC, cp.id
   LIMIT 1;
  RETURN NOT v_statement;
END
$$;
