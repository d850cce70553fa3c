SELECT tarvix_drop_routine('REPORT_INSERT');
-- Creates a simple report (name and comment trimmed); RES is its new id.
CREATE FUNCTION REPORT_INSERT(p_name varchar, p_Comment text)
RETURNS TABLE (RES integer)
LANGUAGE plpgsql AS $$
BEGIN
  RETURN QUERY
    INSERT INTO REPORT_NAME (name, comment, flagdelete)
    VALUES (btrim(coalesce(p_name, '')), btrim(coalesce(p_Comment, '')), 0)
    RETURNING REPORT_NAME.id_report;
END
$$;
