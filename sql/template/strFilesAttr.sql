SELECT tarvix_drop_routine('strFilesAttr');
-- The file name kept for a picture cell of a page ("<page>.[<column>]" and
-- the page row's id), as UpdateAttr records it; '' when none is kept.
CREATE FUNCTION strFilesAttr(p_cell varchar, p_id bigint) RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN coalesce((SELECT fa.NameFile FROM FilesAttr fa
                    WHERE lower(fa.TableField) = lower(p_cell) AND fa.id_page = p_id LIMIT 1), '');
END
$$;
