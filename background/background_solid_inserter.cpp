#include <background/background_solid_inserter.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>

#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/surface_aabb.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <background/background_solid_inserter_impl.hpp>
#include <background/orchestrator.hpp>

namespace
{
    using orvane::index_t;

    /// The work queue of one insertion run. A failed element (an
    /// OpenOrvaneException of its insertion) is stamped anew and queued
    /// again; any other exception leaves the run at once.
    ///
    /// A failed insertion leaves nothing behind: the element is tried once
    /// more on what its attempt left (insert_again), and when that fails
    /// too the solid is rolled back to the state it had before the first
    /// of the two attempts. The edits of an attempt that
    /// failed (pieces of the element cut in, repair edits of a pass that
    /// gave up) would otherwise stay around the place where it failed, and
    /// every later attempt there, of this element or of its neighbours,
    /// would start from a worse solid than the one before: in a cluster of
    /// vertices a few 1e-6 apart, each attempt leaves more vertices near
    /// the cluster and the solid grows without bound.
    ///
    /// The solid's undo log records the edits since the checkpoint, which
    /// is set before every attempt that follows a change of the solid: the
    /// log saves a row of the solid's tables at its first change only and
    /// the copy of the modifier's vertex map takes in the merges made since
    /// the last checkpoint, so that a checkpoint costs far less than an
    /// insertion. A roll-back is then one restore, where a checkpoint kept
    /// over several insertions would have to insert again, repairs
    /// included, every element inserted since it. After a roll-back the
    /// checkpoint is the solid's state again and serves the next attempt.
    class InserterOrchestrator : public orvane::internal::Orchestrator< index_t >
    {
    public:
        InserterOrchestrator( orvane::ProgressLogger& logger,
            orvane::internal::BackgroundSolidInserter::Impl& inserter )
            : logger_( logger ), inserter_( inserter )
        {
        }

        /// Every element the run did not insert, each once: the one whose
        /// insertion was interrupted by an exception that is not a failure
        /// of the element, then the queued ones in queue order.
        [[nodiscard]] std::vector< index_t > elements_not_inserted() const
        {
            std::vector< index_t > elements;
            if( in_progress_ )
            {
                elements.push_back( in_progress_.value() );
            }
            for( const auto element : queued_elements() )
            {
                if( std::find( elements.begin(), elements.end(), element )
                    == elements.end() )
                {
                    elements.push_back( element );
                }
            }
            return elements;
        }

    protected:
        [[nodiscard]] orvane::internal::BackgroundSolidInserter::Impl& inserter()
        {
            return inserter_;
        }

    private:
        bool skip_element( const Entry& /*entry*/ ) final
        {
            return false;
        }

        Result process_element( const Entry& entry ) final
        {
            if( !at_checkpoint_ )
            {
                inserter_.save_checkpoint();
                at_checkpoint_ = true;
            }
            in_progress_ = entry.first;
            const auto first_new = inserter_.solid().nb_polyhedra();
            try
            {
                insert_element( entry.first );
            }
            catch( const orvane::OpenOrvaneException& )
            {
                if( !insert_again( entry.first, first_new ) )
                {
                    in_progress_.reset();
                    inserter_.restore_checkpoint();
                    return { false, {}, { entry.first } };
                }
            }
            catch( ... )
            {
                // The run ends: the element in progress is reported as not
                // inserted, so none of its pieces may stay in the solid.
                inserter_.restore_checkpoint();
                throw;
            }
            at_checkpoint_ = false;
            in_progress_.reset();
            logger_.increment();
            return { true, {}, {} };
        }

        /// Tries the element once more on what its failed attempt left: a
        /// failure often comes from the repair of one step, after which
        /// the pieces already cut in let the element go in. True on
        /// success; the solid is then kept as it is.
        ///
        /// The failed attempt stopped in the middle of a repair, so the
        /// tetrahedra it made (numbered from `first_new` on) may still hold
        /// defects at the 1e-6 scale, while the second attempt repairs only
        /// the tetrahedra it makes itself. Left there, such defects are
        /// facets of two surfaces closer than 1e-6, which the extraction
        /// hands on as crossing triangles. Once the element is in, the
        /// tetrahedra of both attempts are repaired again, from a
        /// checkpoint: when that repair gives up, its edits are undone and
        /// the element stays in as the second attempt left it, the defects
        /// left for the repairs of later insertions and passes (failing the
        /// element there would roll back an insertion those can resolve).
        bool insert_again( index_t element, index_t first_new )
        {
            try
            {
                insert_element( element );
            }
            catch( const orvane::OpenOrvaneException& )
            {
                return false;
            }
            catch( ... )
            {
                // The run ends with the element reported as not inserted:
                // none of its pieces may stay in the solid. Thrown from the
                // caller's handler, this does not reach the caller's own
                // roll-back.
                inserter_.restore_checkpoint();
                throw;
            }
            // The element is in: an end of the run from here on reports it
            // as inserted, and the repair's checkpoint keeps it.
            in_progress_.reset();
            inserter_.save_checkpoint();
            try
            {
                auto context = inserter_.make_edit_context();
                context->repair_epsilon_from( first_new );
                context->repair_quality( first_new );
            }
            catch( const orvane::OpenOrvaneException& )
            {
                inserter_.restore_checkpoint();
            }
            catch( ... )
            {
                inserter_.restore_checkpoint();
                throw;
            }
            return true;
        }

        bool stop_on_limit() final
        {
            return false;
        }

        bool double_skip_limit() final
        {
            return false;
        }

        virtual void insert_element( index_t element ) = 0;

    private:
        orvane::ProgressLogger& logger_;
        orvane::internal::BackgroundSolidInserter::Impl& inserter_;
        std::optional< index_t > in_progress_;
        /// True while the solid is in the state of the last checkpoint:
        /// after it was set and after a roll-back to it.
        bool at_checkpoint_{ false };
    };

    class PolygonOrchestrator final : public InserterOrchestrator
    {
    public:
        PolygonOrchestrator( orvane::ProgressLogger& logger,
            orvane::internal::BackgroundSolidInserter::Impl& inserter,
            const orvane::SurfaceMesh< 3 >& surface )
            : InserterOrchestrator( logger, inserter ), surface_( surface )
        {
        }

    private:
        void insert_element( index_t polygon ) final
        {
            inserter().insert_polygon( surface_.id(), surface_, polygon );
        }

    private:
        const orvane::SurfaceMesh< 3 >& surface_;
    };

    class EdgeOrchestrator final : public InserterOrchestrator
    {
    public:
        EdgeOrchestrator( orvane::ProgressLogger& logger,
            orvane::internal::BackgroundSolidInserter::Impl& inserter,
            const orvane::EdgedCurve< 3 >& curve )
            : InserterOrchestrator( logger, inserter ), curve_( curve )
        {
        }

    private:
        void insert_element( index_t edge ) final
        {
            inserter().insert_curve_edge(
                curve_, edge, curve_.edge_vertices( edge ) );
        }

    private:
        const orvane::EdgedCurve< 3 >& curve_;
    };

    /// Runs the queue over the listed elements and compacts the solid
    /// either way; a run that does not insert everything throws the
    /// exception listing what was left.
    void run_insertion( orvane::internal::BackgroundSolidInserter::Impl& inserter,
        InserterOrchestrator& orchestrator,
        absl::Span< const index_t > elements,
        std::string_view operation,
        std::string_view element_kind )
    {
        try
        {
            for( const auto element : elements )
            {
                orchestrator.add_element( element );
            }
            orchestrator.set_default_max_steps();
            orchestrator.process_queue();
        }
        catch( ... )
        {
            auto not_inserted = orchestrator.elements_not_inserted();
            inserter.compact();
            throw orvane::internal::BackgroundInsertionException{ operation,
                element_kind, std::move( not_inserted ) };
        }
        inserter.compact();
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        BackgroundInsertionException::BackgroundInsertionException(
            std::string_view operation,
            std::string_view element_kind,
            std::vector< index_t > elements )
            : OpenOrvaneException( "[BackgroundSolidInserter::", operation,
                  "] Not all ", element_kind, " have been inserted in BackgroundSolid" ),
              elements_( std::move( elements ) )
        {
        }

        BackgroundInsertionException::~BackgroundInsertionException() = default;

        BackgroundSolidInserter::Impl::Impl( BackgroundSolid& solid )
            : solid_( solid ),
              builder_( solid ),
              modifier_( solid, builder_ ),
              skin_( TriangulatedSurface< 3 >::create() )
        {
            auto skin_builder = TriangulatedSurfaceBuilder< 3 >::create( *skin_ );
            absl::flat_hash_map< index_t, index_t > skin_vertices;
            const auto& facets = solid_.facets();
            for( index_t tetrahedron = 0; tetrahedron < solid_.nb_polyhedra();
                 tetrahedron++ )
            {
                for( local_index_t local = 0; local < 4; local++ )
                {
                    const PolyhedronFacet facet{ tetrahedron, local };
                    if( !solid_.is_polyhedron_facet_on_border( facet ) )
                    {
                        continue;
                    }
                    const auto vertices = solid_.polyhedron_facet_vertices( facet );
                    std::array< index_t, 3 > corners{};
                    for( local_index_t corner = 0; corner < 3; corner++ )
                    {
                        const auto [found, inserted] =
                            skin_vertices.try_emplace( vertices[corner], NO_ID );
                        if( inserted )
                        {
                            found->second = skin_builder->create_point(
                                solid_.point( vertices[corner] ) );
                        }
                        corners[corner] = found->second;
                    }
                    const auto triangle = skin_builder->create_triangle( corners );
                    const auto facet_id =
                        facets.facet_from_vertices( vertices ).value();
                    builder_.add_init_facet_id( skin_id_, triangle, { facet_id } );
                    skin_facet_vertices_.emplace_back(
                        vertices.begin(), vertices.end() );
                }
            }
            skin_tree_ = create_aabb_tree( *skin_ );
        }

        BackgroundSolidInserter::Impl::~Impl()
        {
            builder_.stop_undo_log();
            // Every facet of the table is visited, not only the border ones:
            // a repair that re-inserts a removed vertex may hand a border
            // facet's records to facets inside the solid.
            const auto& facets = solid_.facets();
            std::vector< index_t > skin_triangles;
            for( index_t facet = 0; facet < facets.nb_facets(); facet++ )
            {
                skin_triangles.clear();
                for( const auto& record : solid_.init_facet_ids( facet ) )
                {
                    if( record.mesh_id == skin_id_ )
                    {
                        skin_triangles.push_back( record.element );
                    }
                }
                for( const auto triangle : skin_triangles )
                {
                    builder_.remove_init_facet_id( skin_id_, triangle, facet );
                }
            }
        }

        std::unique_ptr< InsertionEditContext >
            BackgroundSolidInserter::Impl::make_edit_context(
                std::vector< index_t > tracked_vertices )
        {
            return std::make_unique< InsertionEditContext >( solid_, modifier_,
                builder_, std::move( tracked_vertices ), &quality_memo_ );
        }

        void BackgroundSolidInserter::Impl::compact()
        {
            // The clean-up renumbers the vertices and forgets the merges:
            // the skin's corners are translated to the vertices they have
            // become, then renumbered, so that skin_vertex stays right in
            // the later runs.
            for( auto& corners : skin_facet_vertices_ )
            {
                for( auto& vertex : corners )
                {
                    vertex = modifier_.updated_vertex( vertex );
                }
            }
            // The clean-up renumbers everything: a checkpoint taken before
            // means nothing after it, and its log would copy every table.
            builder_.stop_undo_log();
            checkpoint_vertex_map_.clear();
            checkpoint_vertex_log_.reset();
            const auto clean = modifier_.clean();
            for( auto& corners : skin_facet_vertices_ )
            {
                for( auto& vertex : corners )
                {
                    vertex = vertex < clean.vertices.size()
                                 ? clean.vertices[vertex]
                                 : NO_ID;
                }
            }
        }

        void BackgroundSolidInserter::Impl::save_checkpoint()
        {
            builder_.start_undo_log();
            // The merges of a run pile up in the vertex map, which a copy at
            // every checkpoint would read whole again and again. While the
            // map's generation stays, it only gains keys, listed in its log:
            // the copy takes in those added since it was brought up to date,
            // each with the vertex it now leads to, so that it answers as
            // the map does.
            const auto generation = modifier_.vertex_map_generation();
            const auto& log = modifier_.vertex_map_log();
            if( !checkpoint_vertex_log_
                || checkpoint_vertex_log_->first != generation
                || checkpoint_vertex_log_->second > log.size() )
            {
                checkpoint_vertex_map_ = modifier_.saved_vertex_map();
            }
            else
            {
                for( auto position = checkpoint_vertex_log_->second;
                     position < log.size(); position++ )
                {
                    const auto merged = log[position];
                    checkpoint_vertex_map_[merged] =
                        modifier_.updated_vertex( merged );
                }
            }
            checkpoint_vertex_log_.emplace( generation, log.size() );
        }

        void BackgroundSolidInserter::Impl::restore_checkpoint()
        {
            builder_.undo_changes();
            modifier_.restore_vertex_map( checkpoint_vertex_map_ );
            // The map is the copy now, its log restarted.
            checkpoint_vertex_log_.emplace( modifier_.vertex_map_generation(), 0 );
        }

        void BackgroundSolidInserter::Impl::insert_surface(
            const SurfaceMesh< 3 >& surface, absl::Span< const index_t > polygons )
        {
            ProgressLogger logger{ absl::StrCat( "Insertion of surface ",
                                       std::string{ surface.name() }, " (",
                                       surface.id().string(), "): " ),
                static_cast< index_t >( polygons.size() ) };
            if( !surface.are_edges_enabled() )
            {
                surface.enable_edges();
            }
            inserted_surfaces_[surface.id()] = &surface;
            PolygonOrchestrator orchestrator{ logger, *this, surface };
            try
            {
                run_insertion(
                    *this, orchestrator, polygons, "insert_surface", "polygons" );
            }
            catch( const BackgroundInsertionException& error )
            {
                // A polygon whose insertion stopped half-way has some of its
                // facets in the solid: extracted, they would make a piece of
                // surface with a ragged border where the rest is missing.
                // The polygons not inserted are reported and stay as they
                // are in their mesh, so no facet may stand for them.
                builder_.remove_polygon_records( surface.id(), error.elements() );
                throw;
            }
        }

        void BackgroundSolidInserter::Impl::insert_curve(
            const EdgedCurve< 3 >& curve, absl::Span< const index_t > edges )
        {
            ProgressLogger logger{ absl::StrCat( "Insertion of curve ",
                                       std::string{ curve.name() }, " (", curve.id().string(),
                                       "): " ),
                static_cast< index_t >( edges.size() ) };
            EdgeOrchestrator orchestrator{ logger, *this, curve };
            try
            {
                run_insertion( *this, orchestrator, edges, "insert_curve", "edges" );
            }
            catch( const BackgroundInsertionException& error )
            {
                // The same for curves: an edge not inserted stays as it is in
                // its curve, so no background edge may stand for it.
                builder_.remove_edge_records( curve.id(), error.elements() );
                throw;
            }
        }

        void BackgroundSolidInserter::Impl::insert_polygon(
            const uuid& surface_id, const SurfaceMesh< 3 >& surface, index_t polygon )
        {
            std::array< EdgeInsertion, 3 > edges;
            for( local_index_t i = 0; i < 3; i++ )
            {
                const auto vertices =
                    surface.polygon_edge_vertices( { polygon, i } );
                const auto edge =
                    surface.edges().edge_from_vertices( vertices ).value();
                edges[i] = insert_surface_edge( surface, edge, vertices );
            }
            insert_polygon_facet( surface_id, polygon, edges );
        }

        BackgroundSolidInserter::BackgroundSolidInserter( BackgroundSolid& solid )
            : impl_( std::make_unique< Impl >( solid ) )
        {
        }

        BackgroundSolidInserter::~BackgroundSolidInserter() = default;

        void BackgroundSolidInserter::insert_surface(
            const SurfaceMesh< 3 >& surface, absl::Span< const index_t > polygons )
        {
            impl_->insert_surface( surface, polygons );
        }

        void BackgroundSolidInserter::insert_curve(
            const EdgedCurve< 3 >& curve, absl::Span< const index_t > edges )
        {
            impl_->insert_curve( curve, edges );
        }

        std::optional< Point< 3 > > BackgroundSolidInserter::inserted_point(
            const MeshVertex& vertex ) const
        {
            return impl_->inserted_point( vertex );
        }
    } // namespace internal
} // namespace orvane
