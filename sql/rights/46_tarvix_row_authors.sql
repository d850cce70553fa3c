-- Shared rows that name the CRM user who wrote them, written by every user
-- (tarvix_journal_author keeps the author column true for direct writes and
-- the routines alike):
--   android_nwarehousehistory.id_user  who made a stock movement of the
--                                      mobile client; a change keeps him
--   nwarehousereserve.id_user          who reserved stock; a change keeps him
--   post_database.id_user              whose mail harvest filed the letter; a
--                                      change keeps him
--   sheduler.id_user                   whose program sends the mailing with
--                                      his mail settings: a user saves only
--                                      his own (tarvix_schedule_rows_check);
--                                      a new one that names nobody is his
DO $authors$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES ('android_nwarehousehistory', 'id_user', 'BEFORE INSERT OR UPDATE'),
                                 ('nwarehousereserve', 'id_user', 'BEFORE INSERT OR UPDATE'),
                                 ('post_database', 'id_user', 'BEFORE INSERT OR UPDATE'),
                                 ('sheduler', 'id_user', 'BEFORE INSERT OR UPDATE OF id_user')) v(t, col, fires) LOOP
    CONTINUE WHEN to_regclass(r.t) IS NULL;
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_row_author ON %I', r.t);
    EXECUTE format('CREATE TRIGGER tarvix_row_author %s ON %I FOR EACH ROW EXECUTE FUNCTION tarvix_journal_author(%L)',
                   r.fires, r.t, r.col);
  END LOOP;
END
$authors$;
