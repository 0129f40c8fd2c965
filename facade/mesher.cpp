#include <facade/mesher.hpp>

#include <cmath>
#include <exception>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <conversion/feature_angle_split.hpp>
#include <core_support/free_memory.hpp>
#include <core_support/located_failure.hpp>
#include <explicit/brep_explicit_modeler.hpp>
#include <explicit/problematic_elements.hpp>
#include <explicit/zone_integration.hpp>
#include <facade/mesher_pipeline.hpp>
#include <simplex/brep_remesher.hpp>
#include <simplex/surface_crossings.hpp>
#include <simplex/metric/brep_metric_constraints.hpp>
#include <simplex/metric/metric.hpp>

namespace
{
    using orvane::index_t;
    using orvane::OpenOrvaneException;
    using orvane::Point;
    using orvane::TriangulatedSurface;
    using orvane::uuid;

    /// Output triangles per ideal triangle of the metric in the estimate of
    /// the output size: grading, borders and relaxation make more and
    /// smaller triangles than an ideal tiling of the area.
    constexpr double ESTIMATE_SAFETY_FACTOR = 2.;

    std::string point_text( const Point< 3 >& point )
    {
        return absl::StrCat( "(", point.value( 0 ), ", ", point.value( 1 ), ", ",
            point.value( 2 ), ")" );
    }

    /// "Surface "name" (uuid)": how messages name a host's surface.
    std::string surface_text( const uuid& id, std::string_view name )
    {
        return absl::StrCat( "Surface \"", absl::string_view{ name.data(), name.size() },
            "\" (", id.string(), ")" );
    }

    std::string surface_text( const TriangulatedSurface< 3 >& surface )
    {
        return surface_text( surface.id(), surface.name() );
    }

    /// An input surface as it was before the run, which edits the surfaces
    /// it works on.
    struct InputSurface
    {
        explicit InputSurface( const TriangulatedSurface< 3 >& surface )
            : id( surface.id() ),
              name( surface.name() ),
              nb_polygons( surface.nb_polygons() )
        {
        }

        uuid id;
        std::string name;
        index_t nb_polygons;
    };

    std::string surfaces_text( absl::Span< const InputSurface* const > surfaces )
    {
        std::string result;
        for( const auto* surface : surfaces )
        {
            absl::StrAppend( &result, result.empty() ? "" : ", ",
                surface_text( surface->id, surface->name ) );
        }
        return result;
    }

    void check_options( const orvane_tamsel::MesherOptions& options )
    {
        if( !std::isfinite( options.metric ) || !( options.metric > orvane::GLOBAL_EPSILON ) )
        {
            throw OpenOrvaneException{
                "[MetricConstraints] Metric should be larger than epsilon, provided ",
                options.metric };
        }
        if( !( options.angle >= 0. && options.angle <= 180. ) )
        {
            throw OpenOrvaneException{ "[Mesher::build_and_mesh] The feature "
                                       "angle should be between 0 and 180 "
                                       "degrees, provided ",
                options.angle };
        }
    }

    double surface_area( const TriangulatedSurface< 3 >& surface )
    {
        double area{ 0 };
        for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
        {
            area += orvane::triangle_area( surface.triangle( polygon ) );
        }
        return area;
    }

    /// Reports the surfaces without triangles, which the run leaves out,
    /// and refuses a run whose output would be too large to make: the
    /// number of triangles is estimated surface by surface from the area
    /// and the metric.
    void check_inputs( absl::Span< const TriangulatedSurface< 3 >* const > surfaces,
        double metric )
    {
        const double ideal_triangle = std::numbers::sqrt3 / 4. * metric * metric;
        double area{ 0 };
        double estimate{ 0 };
        for( const auto* surface : surfaces )
        {
            if( surface->nb_polygons() == 0 )
            {
                orvane::Logger::log_warn( "[Mesher::build_and_mesh] ",
                    surface_text( *surface ),
                    " has no triangle: it is left out of the model and of the "
                    "mapping" );
                continue;
            }
            const auto surface_area_value = surface_area( *surface );
            area += surface_area_value;
            estimate += std::max(
                1., std::ceil( ESTIMATE_SAFETY_FACTOR * surface_area_value / ideal_triangle ) );
        }
        if( estimate > orvane_tamsel::MAX_ESTIMATED_TRIANGLES )
        {
            throw OpenOrvaneException{ "[Mesher::build_and_mesh] The output would have "
                                       "about ",
                estimate, " triangles (input area ", area, ", metric ", metric,
                "), more than the bound of ", orvane_tamsel::MAX_ESTIMATED_TRIANGLES,
                " triangles: the run is refused, use a larger metric" };
        }
    }

    /// The component mapping of the record alone, moved out of it. Only the
    /// component mappings of the modeling stages go further: composing
    /// their element and vertex mappings, which list every polygon and
    /// vertex of the input, would be wasted work on large meshes.
    orvane::ModelMappings components_only( orvane::ModelMappings& mappings )
    {
        orvane::ModelMappings result;
        result.component_mapping = std::move( mappings.component_mapping );
        return result;
    }

    /// The stored surfaces as they are before the run, in the order they
    /// were added.
    std::vector< InputSurface > inputs_of( const orvane::BRepExplicitModeler& modeler )
    {
        std::vector< InputSurface > result;
        for( const auto* surface : modeler.surfaces() )
        {
            result.emplace_back( *surface );
        }
        return result;
    }

    /// The input surfaces behind a mesh named by a stage: the input itself
    /// (explicit modeling works on meshes with the inputs' uuids), or the
    /// inputs that the component mapping takes to that component.
    std::vector< const InputSurface* > inputs_behind( const uuid& mesh,
        absl::Span< const InputSurface > inputs,
        const orvane::ModelMapping< orvane::GenericMapping< uuid, uuid > >* components )
    {
        std::vector< const InputSurface* > result;
        for( const auto& input : inputs )
        {
            if( input.id == mesh )
            {
                return { &input };
            }
        }
        const auto& type = orvane::Surface< 3 >::component_type_static();
        if( components == nullptr || !components->has_mapping_type( type ) )
        {
            return result;
        }
        const auto& surfaces = components->at( type );
        for( const auto& input : inputs )
        {
            if( !surfaces.has_mapping_input( input.id ) )
            {
                continue;
            }
            for( const auto& output : surfaces.in2out( input.id ) )
            {
                if( output == mesh )
                {
                    result.push_back( &input );
                    break;
                }
            }
        }
        return result;
    }

    /// Leaves with the stage's message followed by the input surfaces the
    /// failure is on and the point it gave, the stage's exception nested.
    [[noreturn]] void throw_attributed( const orvane::internal::LocatedFailure& failure,
        absl::Span< const InputSurface > inputs,
        const orvane::ModelMapping< orvane::GenericMapping< uuid, uuid > >* components )
    {
        const auto surfaces = inputs_behind( failure.mesh, inputs, components );
        std::string context;
        if( !surfaces.empty() )
        {
            absl::StrAppend( &context, "on input ", surfaces_text( surfaces ) );
        }
        if( failure.point )
        {
            absl::StrAppend(
                &context, context.empty() ? "near " : " near ", point_text( *failure.point ) );
        }
        const OpenOrvaneException attributed{ failure.what(),
            context.empty() ? "" : " (", context, context.empty() ? "" : ")" };
        const auto* nested = dynamic_cast< const std::nested_exception* >( &failure );
        if( nested == nullptr || !nested->nested_ptr() )
        {
            throw attributed;
        }
        try
        {
            std::rethrow_exception( nested->nested_ptr() );
        }
        catch( ... )
        {
            std::throw_with_nested( attributed );
        }
    }

    /// The text naming the input surfaces of the elements explicit modeling
    /// left invalid, and the first of them.
    std::string remaining_context( const orvane::BRepExplicitModelerRemainingException& error,
        absl::Span< const InputSurface > inputs )
    {
        absl::flat_hash_set< orvane::MeshElement > remaining;
        for( const auto& [component, polygons] : error.remaining.surfaces )
        {
            for( const auto polygon : polygons )
            {
                remaining.emplace( component, polygon );
            }
        }
        std::vector< const InputSurface* > surfaces;
        std::optional< Point< 3 > > point;
        const auto& mapping = error.mappings.mesh_elements_mapping.surfaces;
        for( const auto& input : inputs )
        {
            bool involved{ false };
            for( index_t polygon = 0; polygon < input.nb_polygons; polygon++ )
            {
                const orvane::MeshElement element{ input.id, polygon };
                if( !mapping.has_mapping_input( element ) )
                {
                    continue;
                }
                for( const auto& output : mapping.in2out( element ) )
                {
                    if( !remaining.contains( output ) )
                    {
                        continue;
                    }
                    involved = true;
                    if( !point && error.brep.has_surface( output.mesh_id ) )
                    {
                        point = error.brep.surface( output.mesh_id )
                                    .mesh()
                                    .polygon_barycenter( output.element );
                    }
                }
                if( involved && point )
                {
                    break;
                }
            }
            if( involved )
            {
                surfaces.push_back( &input );
            }
        }
        if( surfaces.empty() )
        {
            return {};
        }
        return absl::StrCat( " (on input ", surfaces_text( surfaces ),
            point ? absl::StrCat( " near ", point_text( *point ) ) : std::string{}, ")" );
    }

    /// Refuses a result that lost an input surface with triangles: every
    /// such surface must lead to at least one surface of the model.
    void check_every_input_kept(
        absl::Span< const InputSurface > inputs, const orvane_tamsel::MesherResult& result )
    {
        const auto& [model, mapping] = result;
        const auto& type = orvane::Surface< 3 >::component_type_static();
        std::vector< const InputSurface* > lost;
        for( const auto& input : inputs )
        {
            if( input.nb_polygons == 0 )
            {
                continue;
            }
            bool kept{ false };
            if( mapping.has_mapping_type( type )
                && mapping.at( type ).has_mapping_input( input.id ) )
            {
                for( const auto& output : mapping.at( type ).in2out( input.id ) )
                {
                    kept = kept || model.has_surface( output );
                }
            }
            if( !kept )
            {
                lost.push_back( &input );
            }
        }
        if( !lost.empty() )
        {
            throw OpenOrvaneException{ "[Mesher::build_and_mesh] No surface of the "
                                       "model was made from the input ",
                surfaces_text( lost ),
                ": the run is refused rather than returning a model without them" };
        }
    }

    /// Refuses a surface that no stage can mesh: one whose triangles are all
    /// flat (smallest height at most 1e-6), which explicit modeling would
    /// delete entirely.
    void check_not_flat( const TriangulatedSurface< 3 >& surface )
    {
        if( surface.nb_polygons() == 0 )
        {
            return;
        }
        for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
        {
            if( !( surface.triangle( polygon ).minimum_height() <= orvane::GLOBAL_EPSILON ) )
            {
                return;
            }
        }
        throw OpenOrvaneException{ "[Mesher::add_surface] ", surface_text( surface ),
            " cannot be meshed: every triangle is flat (its smallest height is at "
            "most 1e-6), near ",
            point_text( surface.triangle( 0 ).barycenter() ) };
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        /// The conformal meshes of a run, before the feature split, with
        /// the mapping from the inputs to their components.
        struct KeptConformalModel
        {
            detail::ModelMeshes meshes;
            ModelMappings components;
        };

        namespace
        {
            /// Deletes the element origins that explicit modeling keeps on
            /// the polygons and edges of its model. Its mappings are made
            /// from them before it returns; left in place, the feature split
            /// would copy them and every later split of a polygon or edge
            /// would carry them, a list per element, through the remeshing.
            /// (A model built without surface mappings has none on its
            /// polygons.)
            void drop_modeling_origins( const BRep& model )
            {
                for( const auto& surface : model.surfaces() )
                {
                    surface.mesh().polygon_attribute_manager().delete_attribute(
                        ELEMENT_ORIGIN_ATTRIBUTE );
                }
                for( const auto& line : model.lines() )
                {
                    line.mesh().edge_attribute_manager().delete_attribute(
                        ELEMENT_ORIGIN_ATTRIBUTE );
                }
            }

            /// The stages of a run, in order; see mesh_surfaces.
            orvane_tamsel::MesherResult run_stages( BRepExplicitModeler& modeler,
                const orvane_tamsel::MesherOptions& options,
                const SurfaceStages& stages,
                const StageObserver& observer,
                SurfaceRoad road,
                ConformalReuse* reuse,
                ModelMapping< GenericMapping< uuid, uuid > >& split_components,
                bool& split_done )
            {
                detail::ModelMeshes conformal_meshes;
                ModelMappings conformal_components;
                if( reuse != nullptr && reuse->kept )
                {
                    conformal_meshes = std::move( reuse->kept->meshes );
                    conformal_components = std::move( reuse->kept->components );
                    reuse->kept.reset();
                }
                else
                {
                    // Only the component mapping of the modeling goes further:
                    // the model building makes no surface element and vertex
                    // mappings (they would list every polygon and vertex at
                    // its peak memory), and the line mappings left are freed
                    // before the split rather than after it.
                    auto [conformal, conformal_mappings] =
                        modeler.build( observer, detail::SurfaceMappings::skipped );
                    // The modeler's edited surfaces, as large as the conformal
                    // model, would stay beside every later stage otherwise.
                    modeler.release_surfaces();
                    drop_modeling_origins( conformal );
                    conformal_components = components_only( conformal_mappings );
                    conformal_mappings = ModelMappings{};
                    // The split works on clones of the meshes: the model is
                    // emptied once they are made.
                    conformal_meshes = detail::clone_model_meshes( conformal );
                    conformal = BRep{};
                    // The model's pages stay in the heap once freed, but the
                    // split's merge keeps its large tables in blocks mapped
                    // outside it and cannot reuse them: handed back now,
                    // they do not add to the split's peak memory.
                    release_free_memory();
                    if( reuse != nullptr
                        && conformal_meshes.nb_polygons()
                               <= ConformalReuse::KEPT_CONFORMAL_POLYGONS )
                    {
                        reuse->kept = std::make_shared< KeptConformalModel >(
                            KeptConformalModel{ conformal_meshes.clone(), conformal_components } );
                    }
                }
                StageClock clock{ observer };
                auto [split, split_mappings] = detail::split_meshes_by_feature_angle(
                    std::move( conformal_meshes ), options.angle, detail::SurfaceMappings::skipped );
                // Failures of the later stages are on components of the split
                // model: this mapping, kept by the caller, leads back to the
                // inputs.
                split_components =
                    detail::merge_mappings(
                        std::move( conformal_components ), components_only( split_mappings ) )
                        .component_mapping;
                split_done = true;
                // The split's mappings are not needed any more: freed now
                // rather than on the way out, they do not add to the peak
                // memory of the remeshing. (The split emptied the conformal
                // model once it had cloned its meshes.)
                split_mappings = ModelMappings{};
                clock.lap( "feature split" );
                BRepMetricConstraints::Impl constraints{ split };
                constraints.set_default_metric( options.metric );
                const auto& metric = constraints.setup_metric();
                clock.lap( "metric" );
                BRepRemeshOptions remesh_options;
                // The repaired road keeps the repairs' conformal output: the
                // line relaxation moves vertices without looking at the
                // surfaces, and can make repaired surfaces cross again; the
                // surface relaxation after a repair refuses the edits that
                // would.
                const bool repaired = road == SurfaceRoad::repaired;
                remesh_options.repair_lines = repaired;
                remesh_options.relax_lines = !repaired;
                remesh_options.repair_surfaces = repaired;
                remesh_options.relax_surfaces = true;
                remesh_options.relax_blocks = true;
                remesh_options.mesh_blocks = false;
                auto [remeshed, remeshed_mapping] = internal::remesh_brep(
                    std::move( split ), metric, remesh_options, stages, observer );
                auto mapping =
                    detail::merge_mappings( split_components, remeshed_mapping );
                return { std::move( remeshed ), std::move( mapping ) };
            }
        } // namespace

        orvane_tamsel::MesherResult mesh_surfaces( BRepExplicitModeler& modeler,
            const orvane_tamsel::MesherOptions& options,
            const SurfaceStages& stages,
            const StageObserver& observer,
            SurfaceRoad road,
            ConformalReuse* reuse )
        {
            check_options( options );
            // The stored surfaces stay as added while the modeler works on
            // copies of its own: they name the inputs in messages.
            const auto inputs = inputs_of( modeler );
            check_inputs( modeler.surfaces(), options.metric );
            ModelMapping< GenericMapping< uuid, uuid > > split_components;
            bool split_done{ false };
            try
            {
                // Every stage frees most of what it allocated when it ends;
                // handing the freed pages back then keeps them from adding
                // to the resident memory of the stages after it.
                const StageObserver releasing_observer =
                    [&observer]( std::string_view stage, double seconds ) {
                        release_free_memory();
                        if( observer )
                        {
                            observer( stage, seconds );
                        }
                    };
                auto result = run_stages( modeler, options, stages, releasing_observer, road,
                    reuse, split_components, split_done );
                check_every_input_kept( inputs, result );
                return result;
            }
            catch( BRepExplicitModelerRemainingException& error )
            {
                const auto context = remaining_context( error, inputs );
                throw BRepExplicitModelerRemainingException{ std::move( error ), context };
            }
            catch( const LocatedFailure& failure )
            {
                throw_attributed(
                    failure, inputs, split_done ? &split_components : nullptr );
            }
        }

    } // namespace internal
} // namespace orvane

namespace orvane_tamsel
{
    MesherOptions::MesherOptions( double metric_value ) : metric( metric_value ) {}

    MesherOptions::MesherOptions( const MesherOptions& other ) = default;

    MesherOptions::MesherOptions( MesherOptions&& other ) noexcept = default;

    MesherOptions& MesherOptions::operator=( const MesherOptions& other ) = default;

    MesherOptions& MesherOptions::operator=( MesherOptions&& other ) noexcept = default;

    class Mesher::Impl
    {
    public:
        explicit Impl( const orvane::BoundingBox< 3 >& box ) : modeler_( box ) {}

        void add_surface( const orvane::TriangulatedSurface< 3 >& surface )
        {
            check_not_flat( surface );
            modeler_.add_triangulated_surface( surface );
        }

        MesherResult build_and_mesh( const MesherOptions& options )
        {
            orvane::internal::ConformalReuse reuse;
            auto result = mesh( options, orvane::internal::SurfaceRoad::usual, reuse );
            auto crossings = orvane::internal::find_surface_crossings( std::get< 0 >( result ) );
            if( crossings.empty() )
            {
                return result;
            }
            return orvane::internal::remesh_crossing_surfaces( std::move( result ), crossings, [&] {
                return mesh( options, orvane::internal::SurfaceRoad::repaired, reuse );
            } );
        }

    private:
        MesherResult mesh( const MesherOptions& options,
            orvane::internal::SurfaceRoad road,
            orvane::internal::ConformalReuse& reuse )
        {
            // The run edits the surfaces it works on: it gets copies, so that
            // the stored ones stay as added whatever happens.
            orvane::BRepExplicitModeler working{ modeler_.bounding_box() };
            for( const auto* surface : modeler_.surfaces() )
            {
                working.add_triangulated_surface( *surface );
            }
            return orvane::internal::mesh_surfaces(
                working, options, orvane::internal::default_surface_stages(), {}, road, &reuse );
        }

        orvane::BRepExplicitModeler modeler_;
    };

    Mesher::Mesher( orvane::BoundingBox< 3 > box )
        : impl_( std::make_unique< Impl >( box ) )
    {
    }

    Mesher::~Mesher() = default;

    void Mesher::add_surface( const orvane::TriangulatedSurface< 3 >& surface )
    {
        impl_->add_surface( surface );
    }

    MesherResult Mesher::build_and_mesh( const MesherOptions& options )
    {
        const MesherOptions copied{ options };
        return impl_->build_and_mesh( copied );
    }
} // namespace orvane_tamsel
