SELECT tarvix_drop_routine('ReportGuideText');
-- For the query a simple report composes: the text of the guide value held by
-- a column (p_expr, already quoted), through one join of MultiGuide per
-- distinct column (p_gkeys lists the columns joined so far, p_joins the joins).
CREATE FUNCTION ReportGuideText(p_expr text, INOUT p_gkeys text[], INOUT p_joins text, OUT p_text text)
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF NOT (p_expr = ANY (p_gkeys)) THEN
    p_gkeys := p_gkeys || p_expr;
    p_joins := p_joins || format(' LEFT JOIN MultiGuide g%1$s ON g%1$s.id::text = btrim(%2$s::text)',
                                 array_length(p_gkeys, 1), p_expr);
  END IF;
  p_text := format('g%s.Value', array_position(p_gkeys, p_expr));
END
$$;
