SELECT tarvix_drop_routine('PageFieldRetired');
-- A page column an administrator deletes (PageField.DeletePages set, by the
-- page editor or with the contact field its guide came from) is announced
-- when the transaction commits, so that colleagues' open page grids drop it:
-- "pagefield <page table> <column>" on the channel of saved contacts,
-- tarvix_contact_changed. The column stays in the page table.
CREATE FUNCTION PageFieldRetired() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('tarvix_contact_changed',
                    'pagefield ' || lower(btrim(NEW.PageName)) || ' ' || btrim(NEW.Field));
  RETURN NULL;
END
$$;

CREATE TRIGGER page_field_retired AFTER UPDATE OF DeletePages ON PageField
  FOR EACH ROW WHEN (coalesce(NEW.DeletePages, 0) = 1 AND coalesce(OLD.DeletePages, 0) = 0
                     AND coalesce(btrim(NEW.Field), '') <> '')
  EXECUTE FUNCTION PageFieldRetired();
