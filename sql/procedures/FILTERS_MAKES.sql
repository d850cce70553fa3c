SELECT tarvix_drop_routine('FILTERS_MAKES');
-- Translates the conditions of a filter as entered (caption, operator id,
-- value, connector name) into their real forms (column, operator, value,
-- connector) and empties the filter's candidates. p_Errors_Field is 1 when a
-- condition names no known field. The real forms are kept for display and
-- for other readers; the run parses each condition again and never executes
-- them as written.
CREATE FUNCTION FILTERS_MAKES(p_id_filters integer, INOUT p_Errors_Field smallint DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  p_Errors_Field := 0;
  UPDATE filters f SET
    Field_RealIfing = (SELECT i.operation FROM FILTERS_IFING i WHERE i.id = f.ifing),
    Field_CRReal = trim(f.Field_CRReal),
    Field_RealName = (SELECT trim(n.Field) FROM Field_Name n
                       WHERE lower(trim(n.Field_Name)) = lower(trim(f.field_name)) ORDER BY n.id LIMIT 1),
    AndField_Real = (SELECT o.operation FROM FILTERS_OPERATION o
                      WHERE lower(trim(o.name)) = lower(trim(f.AndField)) ORDER BY o.id LIMIT 1)
   WHERE f.id_filtersname = p_id_filters;
  -- A guide field (Field_Name.Guide, the rule the run uses too) is compared
  -- through the text of its guide value: "#" in front.
  UPDATE filters f SET Field_RealName = '#' || f.Field_RealName
   WHERE f.id_filtersname = p_id_filters
     AND EXISTS (SELECT 1 FROM Field_Name n WHERE n.Guide = 1 AND lower(trim(n.Field)) = lower(f.Field_RealName));

  -- Values naming another field.
  UPDATE filters f SET Field_CRReal = (SELECT trim(n.Field) FROM Field_Name n
                                        WHERE lower('[' || trim(n.Field_Name)) = lower(trim(f.cr))
                                        ORDER BY n.id LIMIT 1)
   WHERE f.id_filtersname = p_id_filters AND left(f.cr, 1) = '[';
  UPDATE filters f SET Field_CRReal = '#' || f.Field_CRReal
   WHERE f.id_filtersname = p_id_filters AND left(f.cr, 1) = '['
     AND EXISTS (SELECT 1 FROM Field_Name n WHERE n.Guide = 1 AND lower(trim(n.Field)) = lower(f.Field_CRReal));
  -- Quoted texts, and the date of today shifted by DeltaDay.
  UPDATE filters f SET Field_CRReal = f.cr WHERE f.id_filtersname = p_id_filters AND left(f.cr, 1) = '''';
  UPDATE filters f SET
    ResultDate = getdate() + make_interval(days => coalesce(f.DeltaDay, 0)),
    Field_CRReal = '''' || to_char(getdate() + make_interval(days => coalesce(f.DeltaDay, 0)), 'FMDD/FMMM/YYYY') || ''''
   WHERE f.id_filtersname = p_id_filters AND left(f.cr, 1) = '{';
  -- Text masks: ends with, begins with, contains.
  UPDATE filters f SET Field_CRReal =
      '''' || CASE f.ifing WHEN 7 THEN '%' || substr(f.Field_CRReal, 2, greatest(length(f.Field_CRReal) - 2, 0))
                           WHEN 8 THEN substr(f.Field_CRReal, 2, greatest(length(f.Field_CRReal) - 2, 0)) || '%'
                           ELSE '%' || substr(f.Field_CRReal, 2, greatest(length(f.Field_CRReal) - 2, 0)) || '%'
              END || ''''
   WHERE f.id_filtersname = p_id_filters AND f.ifing IN (7, 8, 9) AND f.Field_CRReal IS NOT NULL;
  -- The two pseudo-fields.
  UPDATE filters f SET Field_RealName = CASE trim(f.field_name) WHEN '-1' THEN 'MGuide' ELSE 'LinkGrid' END
   WHERE f.id_filtersname = p_id_filters AND trim(f.field_name) IN ('-1', '-2');

  DELETE FROM filters_contacts WHERE id_filters = p_id_filters;
  IF EXISTS (SELECT 1 FROM filters f WHERE f.id_filtersname = p_id_filters AND f.Field_RealName IS NULL) THEN
    p_Errors_Field := 1;
  END IF;
END
$$;
