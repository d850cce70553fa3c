SELECT tarvix_drop_routine('SELECT_SENDING');
-- The user's sending settings; a user without a row gets the default one first.
-- The row holds the password of his sending account, which the user role
-- reads from no table: this runs with the owner's rights, for the CRM user
-- of the connection only (RequireOwnMailAccount). A caller reading the rows
-- in the same round trip names the cursor.
CREATE FUNCTION SELECT_SENDING(p_id_user integer, p_cursor refcursor DEFAULT NULL) RETURNS refcursor
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE c refcursor := p_cursor;
BEGIN
  PERFORM RequireOwnMailAccount(p_id_user);
  IF NOT EXISTS (SELECT 1 FROM CONSTANTS_SENDING WHERE id_user = p_id_user) THEN
    INSERT INTO CONSTANTS_SENDING (id_user, CheckTime, TimePost, PostMail, IP_DNS, Port)
    VALUES (p_id_user, 10, 50, 'post@example.com', '', '25');
  END IF;
  OPEN c FOR SELECT * FROM CONSTANTS_SENDING WHERE id_user = p_id_user ORDER BY id;
  RETURN c;
END
$$;
