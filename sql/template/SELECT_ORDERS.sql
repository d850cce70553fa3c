SELECT tarvix_drop_routine('SELECT_ORDERS');
-- The orders of a contact for the card's orders list: the dates both as text
-- (dd.mm.yyyy, empty without a date) and as dates, the order's id also as
-- RealNumber (the key the card writes by). Newest start first.
CREATE FUNCTION SELECT_ORDERS(p_id_contacts integer)
RETURNS TABLE (id integer, name varchar, cost numeric(18,4), date_begin varchar, date_end varchar, id_contacts integer,
               Comment varchar, RealNumber integer, DateRealBegin timestamp, DateRealEnd timestamp)
LANGUAGE sql STABLE AS $$
  SELECT o.id, o.name, o.cost,
         coalesce(to_char(o.date_begin, 'DD.MM.YYYY'), '')::varchar,
         coalesce(to_char(o.date_end, 'DD.MM.YYYY'), '')::varchar,
         o.id_contacts, o.comment, o.id, o.date_begin, o.date_end
    FROM Orders o
   WHERE o.id_contacts = p_id_contacts
   ORDER BY o.date_begin DESC NULLS LAST, o.id
$$;
