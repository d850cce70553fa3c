-- The server's default text of a date and time, as a date converted to text
-- without a style reads: month name, day padded with a blank, year, hour
-- padded with a blank, minutes and AM/PM ("Mar  5 2010  2:07PM"). Stored
-- change texts and the date searches use this one form, so they agree. (One
-- to_char, its zero padding of day and hour turned into blanks: the year of
-- a date the system keeps has four digits.)
CREATE OR REPLACE FUNCTION sqlserver_date_text(d timestamp) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT replace(to_char(d, 'Mon DD YYYY HH12:MIAM'), ' 0', '  ')
$$;
