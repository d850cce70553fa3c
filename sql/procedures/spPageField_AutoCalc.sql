SELECT tarvix_drop_routine('spPageField_AutoCalc');
-- The calculation steps of an auto-calculated page column, in order, with
-- the operator and the operand column's caption.
CREATE FUNCTION spPageField_AutoCalc(p_id_pagefield bigint)
RETURNS TABLE (id bigint, id_pagefield bigint, id_pagefield1 bigint, Id_Oper integer, Oper varchar,
               pageName1 varchar, Procent integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT a.id, a.id_pagefield, a.id_pagefield1, a.Oper, o.Oper, pf.FieldRus, a.Procent
    FROM PageField_AutoCalc a
    LEFT JOIN PageField_AutoCalcOper o ON o.id = a.Oper
    LEFT JOIN PageField pf ON pf.id = a.id_pagefield1
   WHERE a.id_pagefield = p_id_pagefield
   ORDER BY a.id;
END
$$;
