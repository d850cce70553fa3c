-- Refuses (SQLSTATE 22023) a user name or password holding a control
-- character (a code below 32, or 127): such a name cannot be typed at the
-- login, shows blank in the lists and breaks the lines of files and logs.
-- p_what names the value in the message ("Имя пользователя", "Пароль").
CREATE OR REPLACE FUNCTION RequireNoControlCharacters(p_value text, p_what text) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp AS $$
DECLARE
  v_at integer := coalesce(length(substring(p_value FROM '^[^\x01-\x1f\x7f]*')), 0) + 1;
BEGIN
  IF p_value ~ '[\x01-\x1f\x7f]' THEN
    RAISE EXCEPTION USING ERRCODE = '22023',
      MESSAGE = format('%s содержит недопустимый управляющий символ (код %s в позиции %s). '
                       'Уберите его и повторите ввод.', p_what, ascii(substr(p_value, v_at, 1)), v_at);
  END IF;
END
$$;
