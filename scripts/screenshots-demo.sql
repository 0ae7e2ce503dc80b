-- The demo data of scripts/screenshots: a user with IBs of every kind in nested folders.
-- Run with sqlite3 on a store the server has just created.

INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PASS, ROLE_1C, ROLE_CHAT, ROLE_ADMIN_USERS,
                   ROLE_ADMIN_BASES, SHOWING)
VALUES (2, 0, 'ivanova', 'Иванова Мария', 'demo-pass', 1, 1, 0, 0, 1);

INSERT INTO GROUPS_BASES (UID, PID, CAPTION) VALUES (2, 0, 'Рабочие базы');

INSERT INTO BASES (UID, PID, CAPTION, TYPE, COMMANDLINE, P1C_FILE_DB, P1C_80_81_TYPE,
                   P1C_82_TYPE, P1C_83_TYPE, P1C_8_SERVER, P1C_8_IB, P1C_8_WEB, LOCKED,
                   LOCKED_TEXT)
VALUES
  (1, 2, 'Бухгалтерия предприятия', 6, NULL, '/srv/1c/buh', 0, 0, 0, NULL, NULL, NULL, 0, NULL),
  (2, 2, 'Зарплата и управление персоналом', 6, NULL, NULL, 0, 0, 1, 'srv1c', 'zup', NULL, 0,
   NULL),
  (3, 2, 'Управление торговлей', 6, NULL, NULL, 0, 0, 2, NULL, NULL,
   'https://1c.example.org/trade', 0, NULL),
  (4, 2, 'Торговля 7.7', 2, NULL, 'C:\1C\Trade77', 0, 0, 0, NULL, NULL, NULL, 1,
   'База закрыта на обновление'),
  (5, 2, 'Бухгалтерия 2012', 4, NULL, '/srv/1c/buh2012', 0, 0, 0, NULL, NULL, NULL, 0, NULL),
  (6, 2, 'Документооборот', 5, NULL, NULL, 0, 1, 0, 'srv1c', 'docflow', NULL, 0, NULL),
  (7, 2, 'Регламент закрытия месяца', 1, '/srv/docs/reglament.docx', NULL, 0, 0, 0, NULL,
   NULL, NULL, 0, NULL),
  (8, 2, 'Остатки на складах', 1, '/srv/docs/ostatki.xlsx', NULL, 0, 0, 0, NULL, NULL, NULL,
   0, NULL),
  (9, 2, 'Инструкция пользователя', 1, '/srv/docs/manual.pdf', NULL, 0, 0, 0, NULL, NULL,
   NULL, 0, NULL),
  (10, 2, 'Калькулятор', 1, '/usr/bin/galculator', NULL, 0, 0, 0, NULL, NULL, NULL, 0, NULL);

INSERT INTO USERS_BASES (USER_UID, BASE_UID, LOGIN, AUTOLOGIN, PATH)
VALUES
  (2, 1, 'Иванова', 0, 'Бухгалтерия\'),
  (2, 5, 'Иванова', 0, 'Бухгалтерия\Архив\'),
  (2, 2, 'Иванова', 0, 'Кадры\'),
  (2, 3, 'Иванова', 0, ''),
  (2, 4, 'Продавец', 0, 'Торговля\Архив\'),
  (2, 6, 'Иванова', 0, ''),
  (2, 7, NULL, 0, 'Документы\'),
  (2, 8, NULL, 0, 'Документы\'),
  (2, 9, NULL, 0, 'Документы\'),
  (2, 10, NULL, 0, '');
