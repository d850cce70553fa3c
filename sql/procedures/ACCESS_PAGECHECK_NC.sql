SELECT tarvix_drop_routine('ACCESS_PAGECHECK_NC');
-- One tick of the page rights (page -1: the contact history; page 0:
-- nothing): p_TYPE 0 takes the role's right to the page away; p_TYPE 1
-- grants it when missing and sets its two flags. Two ticks at once leave one
-- row.
CREATE FUNCTION ACCESS_PAGECHECK_NC(p_id_role integer, p_id_page integer, p_TYPE integer, p_OnlyRead integer,
    p_WithoutTime integer)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  -- Rights change only at an administrator's hand.
  PERFORM RequireCrmAdministrator();
  IF coalesce(p_id_page, 0) = 0 THEN
    RETURN;
  END IF;
  PERFORM pg_advisory_xact_lock(7720, hashtext('tUserPage'));
  IF coalesce(p_TYPE, 0) = 0 THEN
    DELETE FROM tUserPage WHERE id_role = p_id_role AND id_page = p_id_page;
    RETURN;
  END IF;
  INSERT INTO tUserPage (id_role, id_page)
    SELECT p_id_role, p_id_page
     WHERE NOT EXISTS (SELECT 1 FROM tUserPage up WHERE up.id_role = p_id_role AND up.id_page = p_id_page);
  UPDATE tUserPage SET OnlyRead = p_OnlyRead, WithoutTime = p_WithoutTime
   WHERE id_role = p_id_role AND id_page = p_id_page;
END
$$;
