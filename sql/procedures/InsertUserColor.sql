SELECT tarvix_drop_routine('InsertUserColor');
-- Sets the colour mark of a contact ('0': no mark); the row is made when the
-- contact has none yet.
CREATE FUNCTION InsertUserColor(p_id_contacts integer, p_Color varchar) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO ContactsColor (id_contacts, Color) VALUES (p_id_contacts, '0')
    ON CONFLICT (id_contacts) DO NOTHING;
  UPDATE ContactsColor SET Color = p_Color WHERE id_contacts = p_id_contacts;
END
$$;
