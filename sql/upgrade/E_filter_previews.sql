-- The filter constructor's preview is a copy of the filter being edited;
-- the lists of the user's filters do not offer it.
-- step E595
ALTER TABLE FILTERS_NAME ADD COLUMN IF NOT EXISTS bitPreview smallint NOT NULL DEFAULT 0;
