SELECT tarvix_drop_routine('CardDesignStampBump');
-- The stamp of the card design: one value the server changes whenever a
-- table the design is read from changes (the elements and their places, the
-- fields' captions, the column rights of the roles and the users' roles), so
-- that a client keeping a user's design between card windows reads it again
-- only when the stamp it was read under is no longer the database's. A
-- random value rather than a counter: databases copied from one template
-- start with the same stamp only while their design is the same.
CREATE TABLE IF NOT EXISTS tarvix_design_stamp (
  stamp text NOT NULL
);
INSERT INTO tarvix_design_stamp (stamp)
  SELECT gen_random_uuid()::text WHERE NOT EXISTS (SELECT 1 FROM tarvix_design_stamp);

-- Statement triggers of the design tables: a new stamp, unless the
-- statement wrote no row or wrote back every row as it was (routines that
-- store the same places and list positions again change no design). The
-- stamp's row is written with the owner's rights: ordinary logins read it.
CREATE FUNCTION CardDesignStampBump() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  -- Each test reads only the transition tables its kind of statement has.
  IF TG_OP = 'INSERT' THEN
    IF NOT EXISTS (SELECT 1 FROM card_design_new) THEN
      RETURN NULL;
    END IF;
  ELSIF TG_OP = 'DELETE' THEN
    IF NOT EXISTS (SELECT 1 FROM card_design_old) THEN
      RETURN NULL;
    END IF;
  ELSIF TG_OP = 'UPDATE' THEN
    IF NOT EXISTS (SELECT n::text FROM card_design_new n EXCEPT SELECT o::text FROM card_design_old o) THEN
      RETURN NULL;
    END IF;
  END IF;
  UPDATE tarvix_design_stamp SET stamp = gen_random_uuid()::text;
  RETURN NULL;
END
$$;

-- A trigger with transition tables serves one kind of statement: four a table.
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['contacts_design', 'component_position', 'field_name', 'tcolumnrole', 'tuserrole'] LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('CREATE OR REPLACE TRIGGER card_design_stamp_insert AFTER INSERT ON %I '
                   'REFERENCING NEW TABLE AS card_design_new FOR EACH STATEMENT EXECUTE FUNCTION CardDesignStampBump()', t);
    EXECUTE format('CREATE OR REPLACE TRIGGER card_design_stamp_update AFTER UPDATE ON %I '
                   'REFERENCING OLD TABLE AS card_design_old NEW TABLE AS card_design_new '
                   'FOR EACH STATEMENT EXECUTE FUNCTION CardDesignStampBump()', t);
    EXECUTE format('CREATE OR REPLACE TRIGGER card_design_stamp_delete AFTER DELETE ON %I '
                   'REFERENCING OLD TABLE AS card_design_old FOR EACH STATEMENT EXECUTE FUNCTION CardDesignStampBump()', t);
    EXECUTE format('CREATE OR REPLACE TRIGGER card_design_stamp_truncate AFTER TRUNCATE ON %I '
                   'FOR EACH STATEMENT EXECUTE FUNCTION CardDesignStampBump()', t);
  END LOOP;
END
$$;
