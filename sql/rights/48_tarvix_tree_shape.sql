-- The shape of the folder tree, as the client's folder commands keep it,
-- whatever writes the table (trigger tarvix_tree_shape, 98_design_tables.sql):
-- a folder never moves below itself or one of its own sub-folders, so the
-- tree has no loop; and a login of the user role deletes a folder only as
-- the client's command does (DELETE_TREE_FOLDER): never a top-level folder,
-- nor one that holds sub-folders or contacts. With the owner's rights, so
-- that sub-folders and contacts hidden from the user count too. CRM
-- administrators and logins of the owner role (the configuration transfer
-- replaces the whole tree) are bound by the loop rule only.
CREATE OR REPLACE FUNCTION tarvix_tree_shape() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF NEW.id_parent IS DISTINCT FROM OLD.id_parent AND coalesce(NEW.id_parent, 0) <> 0
       AND EXISTS (WITH RECURSIVE up(id_tree) AS (
                     SELECT NEW.id_parent
                     UNION
                     SELECT t.id_parent FROM tree t JOIN up ON t.id_tree = up.id_tree
                      WHERE coalesce(t.id_parent, 0) <> 0 AND up.id_tree <> NEW.id_tree)
                   SELECT 1 FROM up WHERE up.id_tree = NEW.id_tree) THEN
      RAISE EXCEPTION USING ERRCODE = '23514',
        MESSAGE = format('Ветку № %s нельзя перенести в неё саму или в её вложенную ветку.', NEW.id_tree);
    END IF;
    RETURN NEW;
  END IF;
  IF pg_has_role(session_user, 'tarvix_owner', 'MEMBER') OR CrmAdministrator() THEN
    RETURN OLD;
  END IF;
  IF coalesce(OLD.id_parent, 0) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Ветка является корневой. Удаление не произведено.';
  END IF;
  IF EXISTS (SELECT 1 FROM tree t WHERE t.id_parent = OLD.id_tree AND t.id_tree <> OLD.id_tree) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Ветка содержит вложенные ветки. Удаление не произведено.';
  END IF;
  IF EXISTS (SELECT 1 FROM linksTreeContacts l JOIN Contacts k ON k.id_contacts = l.id_contacts
              WHERE l.id_tree = OLD.id_tree) THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'Ветка содержит информацию о контактах. Удаление не произведено.';
  END IF;
  RETURN OLD;
END
$$;
