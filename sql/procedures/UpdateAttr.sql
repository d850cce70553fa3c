SELECT tarvix_drop_routine('UpdateAttr');
-- Records the stored file of a page cell and journals a new or changed name.
CREATE FUNCTION UpdateAttr(p_TableField varchar, p_TableName varchar, p_NameFile varchar, p_id_page integer,
    p_id_user integer, p_id_contacts bigint)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_old varchar(250);
BEGIN
  IF NOT EXISTS (SELECT 1 FROM FilesAttr WHERE TableField = p_TableField AND id_page = p_id_page) THEN
    INSERT INTO FilesAttr (TableField, TableName, NameFile, id_page)
    VALUES (p_TableField, p_TableName, p_NameFile, p_id_page);
    PERFORM JournalWrite('shadowing_page', jsonb_build_object('page', p_TableName, 'field', p_TableField, 'id_user', p_id_user,
                                                              'oldvalue', '', 'newvalue', p_NameFile,
                                                              'id_contacts', p_id_contacts, 'date', getdate()));
  ELSE
    SELECT NameFile INTO v_old FROM FilesAttr WHERE TableField = p_TableField AND id_page = p_id_page LIMIT 1;
    IF v_old IS DISTINCT FROM p_NameFile THEN
      PERFORM JournalWrite('shadowing_page', jsonb_build_object('page', p_TableName, 'field', p_TableField,
                                                                'id_user', p_id_user, 'oldvalue', v_old,
                                                                'newvalue', p_NameFile, 'id_contacts', p_id_contacts,
                                                                'date', getdate()));
    END IF;
    UPDATE FilesAttr SET TableField = p_TableField, TableName = p_TableName, NameFile = p_NameFile,
                         id_page = p_id_page
     WHERE TableField = p_TableField AND id_page = p_id_page;
  END IF;
END
$$;
