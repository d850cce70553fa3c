-- The HTML card's batch as the program wrote it shows the contact's numbers
-- and dates as the program shows them; a batch an administrator rewrote
-- without that line stays as it is.
-- step E591
UPDATE Browser_Query
   SET SQL_QUERY = convert_to(replace(convert_from(SQL_QUERY, 'UTF8'),
                                      'select to_jsonb(k) ->> lower(trim(f.Field)) as value',
                                      'select ShownText(to_jsonb(k), f.Field, ''contacts'') as value'), 'UTF8')
 WHERE id = 1 AND position(convert_to('select to_jsonb(k) ->> lower(trim(f.Field)) as value', 'UTF8') IN SQL_QUERY) > 0;

-- The HTML card's batch as the program wrote it names the contact as the
-- user reads it, not by its number; a batch an administrator rewrote
-- without that line stays as it is.
-- step E596
UPDATE Browser_Query
   SET SQL_QUERY = convert_to(replace(convert_from(SQL_QUERY, 'UTF8'),
                                      '<u>Контакт №:'' || _NUMBER_CONTACTS_ || ''</u>',
                                      '<u>Контакт: _CONTACT_TITLE_</u>'), 'UTF8')
 WHERE id = 1 AND position(convert_to('<u>Контакт №:'' || _NUMBER_CONTACTS_ || ''</u>', 'UTF8') IN SQL_QUERY) > 0;
