-- The server's default text of a date and time, as a date converted to text
-- without a style reads: month name, day padded with a blank, year, hour
-- padded with a blank, minutes and AM/PM ("Mar  5 2010  2:07PM"). Stored
-- change texts and the date searches use this one form, so they agree.
CREATE OR REPLACE FUNCTION sqlserver_date_text(d timestamp) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT to_char(d, 'Mon') || ' ' || lpad(to_char(d, 'FMDD'), 2) || ' ' || to_char(d, 'YYYY') || ' '
         || lpad(to_char(d, 'FMHH12'), 2) || to_char(d, ':MIAM')
$$;
