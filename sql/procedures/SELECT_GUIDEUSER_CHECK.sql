SELECT tarvix_drop_routine('SELECT_GUIDEUSER_CHECK');
-- The guide fields a user may see with their use-once flag. A guide field
-- GuideUniq does not know yet is added there (flag 0) once, also when two
-- users ask at the same moment.
CREATE FUNCTION SELECT_GUIDEUSER_CHECK(p_id_user integer)
RETURNS TABLE ("key" integer, Field varchar, RusName varchar, "type" integer, CheckUniq integer)
LANGUAGE plpgsql AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM Field_Name f
              WHERE coalesce(f.Guide, 0) = 1
                AND NOT EXISTS (SELECT 1 FROM GuideUniq g WHERE lower(btrim(g.Field)) = lower(btrim(f.Field)))) THEN
    PERFORM pg_advisory_xact_lock(hashtext('tarvix.GuideUniq'));
    INSERT INTO GuideUniq (Field, bitCheck)
    SELECT DISTINCT ON (lower(btrim(f.Field))) f.Field, 0 FROM Field_Name f
     WHERE coalesce(f.Guide, 0) = 1 AND f.id IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a)
       AND NOT EXISTS (SELECT 1 FROM GuideUniq g WHERE lower(btrim(g.Field)) = lower(btrim(f.Field)));
  END IF;
  RETURN QUERY
  SELECT (row_number() OVER (ORDER BY f.Field_Name, f.id) - 1)::integer, f.Field, f.Field_Name, 1,
         coalesce((SELECT max(g.bitCheck) FROM GuideUniq g WHERE lower(btrim(g.Field)) = lower(btrim(f.Field))), 0)::integer
    FROM Field_Name f
   WHERE coalesce(f.Guide, 0) = 1 AND f.id IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a)
   ORDER BY f.Field_Name, f.id;
END
$$;
