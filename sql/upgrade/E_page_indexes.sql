-- The page tables made before their indexes were: each gets them now.
-- step E492
SELECT IndexPageTables();
