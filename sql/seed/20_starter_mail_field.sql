-- The starter card's "E-mail" field is the contacts' e-mail field.
SELECT StarterMailField();
