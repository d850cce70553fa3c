-- Menu rows 112 to 167 of the main menu.
-- The steps, their labels and failure kinds are listed in steps.lst.

-- step A1
delete from tMenu where id>=112 and id<=128;

-- step A3
insert into tMenu (id, EngName, id_parent, RusName, visible) select 112, 'mmMigrationBase', 20, 'Архивирование', 1 where not exists (select 1 from tMenu where id=112);

-- step A4
insert into tMenu (id, EngName, id_parent, RusName, visible) select 113, 'mmShbBase', 119, 'Сохранение конфигурации', 1 where not exists (select 1 from tMenu where id=113);

-- step A5
insert into tMenu (id, EngName, id_parent, RusName, visible) select 114, 'mmShbReOpen', 119, 'Применение конфигурации', 1 where not exists (select 1 from tMenu where id=114);

-- step A6
insert into tMenu (id, EngName, id_parent, RusName, visible) select 115, 'mmArchBase', 112, 'Архивирование базы', 1 where not exists (select 1 from tMenu where id=115);

-- step A7
insert into tMenu (id, EngName, id_parent, RusName, visible) select 116, 'mmRelopadArchBase', 112, 'Восстановление базы', 1 where not exists (select 1 from tMenu where id=116);

-- step A8
insert into tMenu (id, EngName, id_parent, RusName, visible) select 118, 'mmCalc', 2, 'Калькулятор', 1 where not exists (select 1 from tMenu where id=118);

-- step A9
insert into tMenu (id, EngName, id_parent, RusName, visible) select 119, 'mmConf', 20, 'Конфигурирование', 1 where not exists (select 1 from tMenu where id=119);

-- step A10
insert into tMenu (id, EngName, id_parent, RusName, visible) select 120, 'mmReopenContacts', 3, 'Обновление таблицы контактов', 0 where not exists (select 1 from tMenu where id=120);

-- step A11
insert into tMenu (id, EngName, id_parent, RusName, visible) select 121, 'mmSkr', 110, 'Настройка показа напоминаний', 1 where not exists (select 1 from tMenu where id=121);

-- step A12
insert into tMenu (id, EngName, id_parent, RusName, visible) select 122, 'mmCheckField', 35, 'Контроль за дубликатами', 1 where not exists (select 1 from tMenu where id=122);

-- step A13
insert into tMenu (id, EngName, id_parent, RusName, visible) select 123, 'mmCardContacts', 16, 'Карточка контакта', 1 where not exists (select 1 from tMenu where id=123);

-- step A14
insert into tMenu (id, EngName, id_parent, RusName, visible) select 124, 'mmAct', 16, 'Активность пользователей', 1 where not exists (select 1 from tMenu where id=124);

-- step A15
insert into tMenu (id, EngName, id_parent, RusName, visible) select 125, 'mmManager', 20, 'Передача дел', 1 where not exists (select 1 from tMenu where id=125);

-- step A16
insert into tMenu (id, EngName, id_parent, RusName, visible) select 126, 'mmRemoveUserInfo', 125, 'Возврат ответственного', 1 where not exists (select 1 from tMenu where id=126);

-- step A17
insert into tMenu (id, EngName, id_parent, RusName, visible) select 127, 'mmMoveUserInfo', 125, 'Смена ответственного', 1 where not exists (select 1 from tMenu where id=127);

-- step A18
insert into tMenu (id, EngName, id_parent, RusName, visible) select 128, 'mmUniqGuide', 35, 'Справочники строгой отчетности', 1 where not exists (select 1 from tMenu where id=128);

-- step A19
insert into tMenu (id, EngName, id_parent, RusName, visible) select 129, 'mmDelK', 20, 'Удаление контактов', 1 where not exists (select 1 from tMenu where id=129);

-- step A20
insert into tMenu (id, EngName, id_parent, RusName, visible) select 130, 'mmDeleteSelectedContacts', 129, 'Выделенные в таблице', 1 where not exists (select 1 from tMenu where id=130);

-- step A21
update tMenu set id_parent=129, RusName='По номерам' where EngName='mmDeleteContacts';

-- step A22
update tMenu set id_parent=3 where EngName='mmScrollBar' and exists (select 1 from tMenu where id=131);
insert into tMenu (id, EngName, id_parent, RusName, visible) select 131, 'mmScrollBar', 3, 'Скроллинг в карточке', 1 where not exists (select 1 from tMenu where id=131);

-- step A23
update tMenu set id_parent=3 where EngName='mmSHBL' and exists (select 1 from tMenu where id=132);
insert into tMenu (id, EngName, id_parent, RusName, visible) select 132, 'mmSHBL', 1, 'Использовать как шаблон', 1 where not exists (select 1 from tMenu where id=132);

-- step A24
insert into tMenu (id, EngName, id_parent, RusName, visible) select 133, 'mmActUser', 16, 'Время работы в программе', 1 where not exists (select 1 from tMenu where id=133);

-- step A25
insert into tMenu (id, EngName, id_parent, RusName, visible) select 134, 'mmMoveDB', 112, 'Исправление базы', 1 where not exists (select 1 from tMenu where id=134);

-- step A26
insert into tMenu (id, EngName, id_parent, RusName, visible) select 135, 'mmSqlAgent', 112, 'Планировщик архивов', 1 where not exists (select 1 from tMenu where id=135);

-- step A27
insert into tMenu (id, EngName, id_parent, RusName, visible) select 136, 'mmChangeUserPWD', 1, 'Смена пароля', 1 where not exists (select 1 from tMenu where id=136);

-- step A28
update tMenu set RusName='Поиск' where id=42;

-- step A29
insert into tMenu (id, EngName, id_parent, RusName, visible) select 138, 'mmRefresh', 21, 'Обновление', 1 where not exists (select 1 from tMenu where id=138);

-- step A30
update tMenu set id_parent=3 where EngName='mmPumpPage' and exists (select 1 from tMenu where id=139);
insert into tMenu (id, EngName, id_parent, RusName, visible) select 139, 'mmPumpPage', 3, 'Объединить контакты', 1 where not exists (select 1 from tMenu where id=139);

-- step A31
insert into tMenu (id, EngName, id_parent, RusName, visible) select 140, 'mmFolderToReport', 94, 'Группировка отчетов', 1 where not exists (select 1 from tMenu where id=140);

-- step A32
insert into tMenu (id, EngName, id_parent, RusName, visible) select 141, 'mmNomen', 1, 'Номенклатура', 1 where not exists (select 1 from tMenu where id=141);

-- step A33
insert into tMenu (id, EngName, id_parent, RusName, visible) select 142, 'mmFilm', 21, 'Обучающие фильмы', 1 where not exists (select 1 from tMenu where id=142);

-- step A34
insert into tMenu (id, EngName, id_parent, RusName, visible) select 143, 'mmTalk', 110, 'Беседа', 1 where not exists (select 1 from tMenu where id=143);

-- step A35
insert into tMenu (id, EngName, id_parent, RusName, visible) select 144, 'mmReportContTask', 16, 'Контакты-Задачи', 1 where not exists (select 1 from tMenu where id=144);

-- step A36
insert into tMenu (id, EngName, id_parent, RusName, visible) select 145, 'mmAdditionalMenu', 0, 'Дополнительно', 1 where not exists (select 1 from tMenu where id=145);

-- step A37
delete from tMenu where id=146 and id_parent=146;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 146, 'mmMoveMySql', 145, 'Импорт данных из MySql', 1 where not exists (select 1 from tMenu where id=146);

-- step A38
insert into tMenu (id, EngName, id_parent, RusName, visible) select 147, 'mmAdvancedGuide', 35, 'Дополнительные справочники', 1 where not exists (select 1 from tMenu where id=147);

-- step A39
insert into tMenu (id, EngName, id_parent, RusName, visible) select 148, 'mmMultiGuideSheduler', 147, 'Расписание работы', 1 where not exists (select 1 from tMenu where id=148);

-- step A40
insert into tMenu (id, EngName, id_parent, RusName, visible) select 149, 'mmMySqlMove', 145, 'Результаты переноса из MySql', 1 where not exists (select 1 from tMenu where id=149);

-- step A41
insert into tMenu (id, EngName, id_parent, RusName, visible) select 150, 'mmCenter', 1, 'Расположить вызванные окна по центру', 0 where not exists (select 1 from tMenu where id=150);

-- step A42
insert into tMenu (id, EngName, id_parent, RusName, visible) select 151, 'mmCPU', 1, 'Загруженность', 1 where not exists (select 1 from tMenu where id=151);

-- step A43
insert into tMenu (id, EngName, id_parent, RusName, visible) select 152, 'mmProjects', 2, 'Проекты', 1 where not exists (select 1 from tMenu where id=152);

-- step A44
insert into tMenu (id, EngName, id_parent, RusName, visible) select 153, 'mmEditGuide', 20, 'Редактирование справочников', 1 where not exists (select 1 from tMenu where id=153);

-- step A45
delete from tMenu where id=154;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 154, 'mmScrollMainTable', 3, 'Отключить прокрутку', 1 where not exists (select 1 from tMenu where id=154);

-- step A46
delete from tMenu where id=155;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 155, 'mmPageReport', 94, 'Печатные бланки', 1 where not exists (select 1 from tMenu where id=155);

-- step A47
delete from tMenu where id=156;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 156, 'mmCurrency', 1, 'Справочник валют', 1 where not exists (select 1 from tMenu where id=156);

-- step A48
delete from tMenu where id=157;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 157, 'mmPostNoList', 29, 'Подозрительная почта', 1 where not exists (select 1 from tMenu where id=157);

-- step A49
delete from tMenu where id=161;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 161, 'mmWarehouse', 1, 'Склад', 1 where not exists (select 1 from tMenu where id=161);

-- step A50
insert into tMenu (id, EngName, id_parent, RusName, visible) select 162, 'mmFastAccess', 1, 'Кнопки быстрого доступа', 1 where not exists (select 1 from tMenu where id=162);

-- step A51
delete from tMenu where id=163;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 163, 'mmFunnel', 94, 'Воронка продаж', 0 where not exists (select 1 from tMenu where id=163);

-- step A52
update tMenu set visible=0 where id=164;
insert into tMenu (id, EngName, id_parent, RusName, visible) select 164, 'mm1c', 94, 'Перенос из 1с', 0 where not exists (select 1 from tMenu where id=164);

-- step A53
delete from tMenu where id=165;

-- step A54
insert into tMenu (id, EngName, id_parent, RusName, visible) select 166, 'mmPageFilter', 11, 'Журнал закладок', 1 where not exists (select 1 from tMenu where id=166);

-- step A55
insert into tMenu (id, EngName, id_parent, RusName, visible) select 167, 'mmDateNot', 94, 'Незаполненные даты', 1 where not exists (select 1 from tMenu where id=167);
