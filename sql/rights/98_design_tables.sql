-- Design tables that the client changes in place, and the chat: the user
-- role changes only the columns below, and only with the right that shows
-- the command in the client (tarvix_design_change_check); everything else
-- of them goes through the routines with the owner's rights. Hidden and
-- read-only fields are decided from Field_Name.Field, which ordinary users
-- therefore never write.
--   Field_Name  captions (field editor, grid settings, guide editor, import
--               with field creation), a guide's synchronisation source, the
--               guide flag the card designer corrects
--   PageName    a page's caption, picture and journal switch (page editor),
--               its "all rows" mode (every card's toolbar), its removal
--               (the page deletion window)
--   tree        folders: added, renamed, sorted, moved and removed by
--               holders of the folder-editing right (imports add their
--               folder); a folder closed to the user, or below one, is not
--               touched, and nothing goes into it. The author of a folder
--               is the session's CRM user. No folder moves below itself;
--               the user role deletes no top-level folder and none that
--               holds sub-folders or contacts (tarvix_tree_shape).
--   talk_message a user reads his own conversations, sends as himself and
--               marks as read only what was sent to him.
-- Running this again changes nothing.
DO $design$
DECLARE
  r record;
  v_cols text;
BEGIN
  FOR r IN SELECT * FROM (VALUES
      ('field_name', '{"field_name": ["menu:70", "menu:72", "menu:73", "menu:78", "menu:153"],
                       "synchronization": ["menu:73", "menu:153"],
                       "guide": ["cardedit", "menu:70", "menu:72", "menu:73", "menu:153"]}', false),
      ('pagename', '{"namerus": ["menu:75", "menu:76"], "imageint": ["menu:75", "menu:76"],
                     "bitjourn": ["menu:75", "menu:76"], "bitallshow": ["signed"], "deletepages": ["menu:77"]}', false),
      ('tree', '{"name": ["edittree"], "id_parent": ["edittree"], "intsort": ["edittree"],
                 "+": ["edittree", "menu:70", "menu:71", "menu:146", "menu:149"], "-": ["edittree"]}', true)
    ) v(t, spec, rows) LOOP
    CONTINUE WHEN to_regclass(r.t) IS NULL;
    EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON %I FROM tarvix_user', r.t);
    SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum) INTO v_cols
      FROM pg_attribute a
     WHERE a.attrelid = to_regclass(r.t) AND a.attnum > 0 AND NOT a.attisdropped
       AND a.attname IN (SELECT k FROM jsonb_object_keys(r.spec::jsonb) k);
    IF v_cols IS NOT NULL THEN
      EXECUTE format('GRANT UPDATE (%s) ON %I TO tarvix_user', v_cols, r.t);
    END IF;
    IF r.rows THEN
      EXECUTE format('GRANT INSERT, DELETE ON %I TO tarvix_user', r.t);
    END IF;
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_design_change ON %I', r.t);
    EXECUTE format('CREATE TRIGGER tarvix_design_change BEFORE INSERT OR UPDATE OR DELETE ON %I '
                   'FOR EACH ROW EXECUTE FUNCTION tarvix_design_change_check(%L)', r.t, r.spec);
  END LOOP;

  -- Folders closed to the user: not changed, not removed, nothing put into
  -- them or moved below them (tarvix_denied_folders holds every folder
  -- below a closed one too).
  ALTER TABLE tree ENABLE ROW LEVEL SECURITY;
  FOR r IN SELECT p.polname FROM pg_policy p WHERE p.polrelid = 'tree'::regclass LOOP
    EXECUTE format('DROP POLICY %I ON tree', r.polname);
  END LOOP;
  CREATE POLICY tarvix_read ON tree FOR SELECT TO tarvix_user USING (true);
  CREATE POLICY tarvix_add ON tree FOR INSERT TO tarvix_user
    WITH CHECK (NOT (coalesce(id_parent, 0) IN (SELECT f FROM unnest((SELECT tarvix_denied_folders())) f)));
  CREATE POLICY tarvix_change ON tree FOR UPDATE TO tarvix_user
    USING (NOT (id_tree IN (SELECT f FROM unnest((SELECT tarvix_denied_folders())) f)))
    WITH CHECK (NOT (coalesce(id_parent, 0) IN (SELECT f FROM unnest((SELECT tarvix_denied_folders())) f)));
  CREATE POLICY tarvix_remove ON tree FOR DELETE TO tarvix_user
    USING (NOT (id_tree IN (SELECT f FROM unnest((SELECT tarvix_denied_folders())) f)));
  -- No loop; no folder deleted that the client's command would keep.
  DROP TRIGGER IF EXISTS tarvix_tree_shape ON tree;
  CREATE TRIGGER tarvix_tree_shape BEFORE DELETE OR UPDATE OF id_parent ON tree
    FOR EACH ROW EXECUTE FUNCTION tarvix_tree_shape();
  DROP TRIGGER IF EXISTS tarvix_row_author ON tree;
  CREATE TRIGGER tarvix_row_author BEFORE INSERT OR UPDATE OF id_user ON tree
    FOR EACH ROW EXECUTE FUNCTION tarvix_journal_author('id_user');

  -- The chat.
  IF to_regclass('talk_message') IS NOT NULL THEN
    REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON talk_message FROM tarvix_user;
    GRANT INSERT ON talk_message TO tarvix_user;
    GRANT UPDATE (DateUpdate_Dest, ReadMessage) ON talk_message TO tarvix_user;
    ALTER TABLE talk_message ENABLE ROW LEVEL SECURITY;
    FOR r IN SELECT p.polname FROM pg_policy p WHERE p.polrelid = 'talk_message'::regclass LOOP
      EXECUTE format('DROP POLICY %I ON talk_message', r.polname);
    END LOOP;
    CREATE POLICY tarvix_own ON talk_message FOR SELECT TO tarvix_user
      USING (id_user_sour = (SELECT CurrentCrmUser()) OR id_user_dest = (SELECT CurrentCrmUser())
             OR (SELECT CrmAdministrator()));
    CREATE POLICY tarvix_send ON talk_message FOR INSERT TO tarvix_user
      WITH CHECK (id_user_sour = (SELECT CurrentCrmUser()));
    CREATE POLICY tarvix_read_mark ON talk_message FOR UPDATE TO tarvix_user
      USING (id_user_dest = (SELECT CurrentCrmUser())) WITH CHECK (id_user_dest = (SELECT CurrentCrmUser()));
    DROP TRIGGER IF EXISTS tarvix_row_author ON talk_message;
    CREATE TRIGGER tarvix_row_author BEFORE INSERT OR UPDATE OF id_user_sour ON talk_message
      FOR EACH ROW EXECUTE FUNCTION tarvix_journal_author('id_user_sour');
  END IF;
END
$design$;
