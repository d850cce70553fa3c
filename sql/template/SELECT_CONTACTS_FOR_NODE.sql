SELECT tarvix_drop_routine('SELECT_CONTACTS_FOR_NODE');
-- The candidate contacts of a filter step: every contact linked to the folder
-- or to any folder below it, each once, with the filter and the step. Plain
-- SQL, so that a statement reading it plans it with its own joins.
CREATE FUNCTION SELECT_CONTACTS_FOR_NODE(p_id_tree integer, p_id_filters integer, p_it integer)
RETURNS TABLE (id_contacts integer, id_filters integer, id_step integer)
LANGUAGE sql STABLE AS $$
  WITH RECURSIVE branch(id_tree) AS (
    SELECT t.id_tree FROM tree t WHERE t.id_tree = p_id_tree
    UNION
    SELECT t.id_tree FROM tree t JOIN branch b ON t.id_parent = b.id_tree
  )
  SELECT DISTINCT l.id_contacts, p_id_filters, p_it
    FROM linksTreeContacts l
   WHERE l.id_tree IN (SELECT b.id_tree FROM branch b) AND l.id_contacts IS NOT NULL
$$;
