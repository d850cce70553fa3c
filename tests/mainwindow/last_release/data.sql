\set ON_ERROR_STOP 1
-- A session's worth of data, as the release's windows write it.
-- Role and restricted user (the users window: tRole, tUser, tUserRole, password routine).
insert into tRole (id_role, name, comment) values (2, 'Менеджеры', 'Без закрытой папки');
insert into tUser (id_user, name, password) values (2, 'manager', '');
insert into tUserRole (id_user, id_role) values (2, 2);
select tarvix_reset_identities();
select CHANGE_PASSWORD_ID('manager-pw', 2);
insert into tMenuRole (id_menu, id_role) select id_menu, 2 from tMenuRole where id_role = 1 and id_menu in (1, 2, 3, 4, 5, 16, 110);
-- Contact fields (the field administration: a column and its Field_Name row).
ALTER TABLE Contacts ADD COLUMN Born timestamp;
insert into Field_Name (Field, Field_Name, Guide) values ('Born', 'Дата рождения', 0);
-- Folders: one open to the managers, one closed to them.
insert into tree (id_tree, name, id_parent, id_user, IntSort) values (100, 'Клиенты', 1, 1, 0), (101, 'Закрытая', 1, 1, 1), (102, 'Москва', 100, 1, 0);
select tarvix_reset_identities();
insert into tTreeDen (id_role, id_tree, Den) values (1, 100, 1), (1, 101, 1), (1, 102, 1), (2, 1, 1), (2, 100, 1), (2, 102, 1), (2, 101, 0);
-- Contacts in them.
insert into Contacts (id_contacts, Edit1, Edit2, Born) values
  (1, 'ООО «Ромашка»', '+7 495 000-00-01', '2001-02-03'), (2, 'ИП Петров', '+7 495 000-00-02', null),
  (3, 'Секретный партнёр', '+7 495 000-00-03', null), (4, 'Тверской филиал', '', '1999-12-31');
select tarvix_reset_identities();
insert into linksTreeContacts (id_tree, id_contacts) values (100, 1), (100, 2), (101, 3), (102, 4);
-- History of the contacts, by both users.
insert into HistoryContacts (date, Message, id_user, id_contacts) values
  ('2026-12-01 10:00', 'Звонок: договорились о встрече', 1, 1), ('2026-12-02 11:30', 'Отправлено предложение', 2, 2),
  ('2026-12-03 09:15', 'Встреча в офисе', 1, 3);
-- A page with rows (the page administration's routines).
select Insert_New_Page('Pay', 'Оплаты', 0, 0, 1);
select INSERT_PAGE_COLUMN('Summa', 'Сумма', 'Pay', 'numeric', '');
select INSERT_PAGE_COLUMN('Note', 'Примечание', 'Pay', '1', '');
insert into tUserPage (id_role, id_page) select 2, id from PageName where Name = 'Pay';
insert into Pay (id_contacts, id_user, daterecord, Summa, Note) values
  (1, 1, '2026-12-01 12:00', 1500.50, 'Аванс'), (1, 2, '2026-12-05 12:00', 3000, 'Остаток'), (3, 1, '2026-12-06 12:00', 99, 'Закрытая');
-- Reminders as the reminder window saves them: a group of two written by the
-- administrator for the manager (only the last row of a group gets the owner
-- records), one the manager wrote for himself, and one made again on
-- completion (a copy: no owner records); each with its audit row.
insert into UserTask (id_usertask, id_contacts, id_user, notes, DateTime, IsExecuted, big_notes, VTime, GroupNumber, bitExcellent) values
  (1, 1, 2, 'Позвонить', '2026-12-20 10:00', 0, 'Уточнить оплату', 0, '{6E1C2F4A-0000-4000-8000-000000000001}', 0),
  (2, 2, 2, 'Позвонить', '2026-12-20 10:00', 0, 'Уточнить оплату', 0, '{6E1C2F4A-0000-4000-8000-000000000001}', 0),
  (3, 2, 2, 'Отправить письмо', '2026-12-21 15:00', 0, '', 0, '{6E1C2F4A-0000-4000-8000-000000000002}', 1),
  (4, 4, 1, 'Встреча', '2026-12-22 09:00', 1, 'Итоги года', 7, '{6E1C2F4A-0000-4000-8000-000000000003}', 0);
select tarvix_reset_identities();
insert into Shadowing_Task (id_task, OldValue, NewValue, id_contacts, id_user, operation, Date) values
  (1, 'Позвонить->user', 'Позвонить->manager', 1, 1, 'Task unchecked', '2026-12-10 10:00'),
  (2, 'Позвонить->user', 'Позвонить->manager', 2, 1, 'Task unchecked', '2026-12-10 10:00'),
  (3, 'Отправить письмо->manager', 'Отправить письмо->manager', 2, 2, 'Task unchecked', '2026-12-11 10:00'),
  (4, 'Встреча->user', 'Встреча->user', 4, 1, 'Task checked', '2026-12-12 10:00');
insert into INFO_UserTask (id_usertask, id_user_from, id_user_to, dateoper) values
  (2, 0, 1, '2026-12-10 10:00'), (2, 1, 2, '2026-12-10 10:00'), (3, 0, 2, '2026-12-11 10:00');
-- A letter received for the administrator, filed to a contact.
insert into POST_POP3 (id_user, "from", "to", Subject, Body, FromDateCreate, guid, ImageIndex, Title, bitRead, Full_Message, CharSet, MessageId)
values (1, 'petrov@example.com', 'office@example.com', 'Счёт', 'Добрый день! Счёт во вложении.', '2026-12-04 08:00', '{letter-1}', 0,
        'Счёт', 0, 'Subject: Счёт' || chr(13) || chr(10) || chr(13) || chr(10) || 'Добрый день! Счёт во вложении.', 'utf-8', '<1@example.com>');
-- A filter: its name and one condition.
insert into FILTERS_NAME (id_filtersname, name, create_date) values (1, 'Клиенты с телефоном', '2026-12-07 10:00');
select tarvix_reset_identities();
insert into FILTERS (id_filtersname, id_step, Field_Name, ifing, Cr, AndField, id_user, Field_RealName, Field_RealIfing, AndField_Real, Field_CRReal)
values (1, 1, 'Edit2', 7, '', 'И', 1, 'Телефон', 'не пусто', 'И', '');
